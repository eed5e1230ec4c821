// The browser the benchmarks and tests drive: Debian's chromium
// (LARKSPIN_CHROMIUM names another), headless, through `puppeteer` (the
// puppeteer-core module the tests' lockfile pins), muted; `args` go on its
// command line too.
export function launchChromium(puppeteer, args = []) {
  return puppeteer.launch({
    executablePath: process.env.LARKSPIN_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    pipe: true,
    args: ['--no-sandbox', '--mute-audio', ...args],
  });
}
