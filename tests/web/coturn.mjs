// coturn, the relay of larkspin's rooms, as the tests run it: from the
// template in the tree (web/online/turnserver.conf) with a secret of the
// test's own, until the test is done.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { createSocket } from 'node:dgram';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { setting } from './harness.mjs';

const template = fileURLToPath(new URL('../../web/online/turnserver.conf', import.meta.url));
export const turnPort = 3478; // the template's

// Waits for `check()` to be true, every 100 ms, for at most `ms`.
export async function within(ms, what, check) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(100);
  }
}

// Whether something answers a STUN binding request on UDP `port` of `address`, within 200 ms.
function stunAnswers(port, address) {
  return new Promise((done) => {
    const socket = createSocket('udp4');
    const request = Buffer.alloc(20);
    request.writeUInt16BE(0x0001, 0); // binding request, no attributes
    request.writeUInt32BE(0x2112a442, 4); // the magic cookie
    randomBytes(12).copy(request, 8);
    const finish = (answered) => {
      clearTimeout(timer);
      socket.close();
      done(answered);
    };
    const timer = setTimeout(() => finish(false), 200);
    socket.on('message', (answer) => finish(answer.length >= 20 && answer.subarray(8, 20).equals(request.subarray(8, 20))));
    socket.on('error', () => finish(false));
    socket.send(request, port, address);
  });
}

// Whether a TCP connection to `port` of `address` opens.
function tcpOpens(port, address) {
  return new Promise((done) => {
    const socket = connect(port, address, () => {
      socket.destroy();
      done(true);
    });
    socket.on('error', () => done(false));
  });
}

// coturn from the template with `secret`, until `body(log)` is done
// (`log()` is what it has logged so far). Only what a test needs changes:
// the secret, the log going to this test, the address it listens and relays
// on (`address`), its files in a temporary folder, and any `more` lines.
export async function withCoturn({ secret, address = '127.0.0.1', more = '' }, body) {
  const turnserver = setting('LARKSPIN_TURNSERVER');
  if (!existsSync(turnserver)) throw new Error(`no coturn (${turnserver}): apt-get install coturn`);
  let text = readFileSync(template, 'utf8');
  for (const [line, replacement] of [
    [/^static-auth-secret=.*$/m, `static-auth-secret=${secret}`],
    [/^syslog$/m, 'log-file=stdout'],
  ]) {
    assert.equal(text.match(new RegExp(line.source, 'gm'))?.length, 1, `the template has no one line ${line}`);
    text = text.replace(line, replacement);
  }
  assert.match(text, new RegExp(`^listening-port=${turnPort}$`, 'm'), 'coturn listens elsewhere than the test expects');
  const dir = mkdtempSync(join(tmpdir(), 'larkspin-coturn-'));
  text += `listening-ip=${address}\nrelay-ip=${address}\npidfile=${join(dir, 'turnserver.pid')}\n` +
    `userdb=${join(dir, 'turndb')}\n${more}`;
  writeFileSync(join(dir, 'turnserver.conf'), text);
  const coturn = spawn(turnserver, ['-c', join(dir, 'turnserver.conf')], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  coturn.stdout.setEncoding('utf8').on('data', (chunk) => {
    log += chunk;
  });
  coturn.stderr.setEncoding('utf8').on('data', (chunk) => {
    log += chunk;
  });
  const exited = new Promise((done) => coturn.once('exit', done));
  try {
    await within(10000, 'coturn listening', async () => {
      if (coturn.exitCode !== null) throw new Error(`coturn ended (exit ${coturn.exitCode})`);
      return (await stunAnswers(turnPort, address)) && tcpOpens(turnPort, address);
    });
    await body(() => log);
  } catch (error) {
    error.message += `\ncoturn's log:\n${log}`;
    throw error;
  } finally {
    coturn.kill('SIGTERM');
    const stopped = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
    if (!stopped) {
      coturn.kill('SIGKILL');
      await exited;
    }
    rmSync(dir, { recursive: true, force: true });
  }
}

