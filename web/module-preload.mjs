// Writes the page's index.html into the built site with a
// <link rel="modulepreload"> for every module its module scripts import,
// however deep, so that the browser asks for all of them at once instead of
// finding each level of imports only when the level above has arrived
// (the online modules are five deep). Each --fetch FILE adds a
// <link rel="preload" as="fetch" crossorigin> for a file a module fetches
// itself, as the emscripten loader fetches the .wasm: credentials
// "same-origin", so `crossorigin` (anonymous) for the browser to hand that
// fetch the preloaded answer.
//
//   node web/module-preload.mjs SOURCE_HTML SITE_DIR [--fetch FILE]...
//
// The graph is walked in the built site (larkspin-core.js exists only
// there), through the static `import ... from` and `export ... from` of each
// module, parsed with acorn (the one emscripten itself uses). Dynamic
// import() is left out: test-interface.js comes only under ?test.
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { delimiter, join, relative, resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath, pathToFileURL } from 'node:url';

// acorn from wherever NODE_PATH says, else where Debian's node-acorn (which
// Debian's emscripten depends on) puts it.
function acorn() {
  const paths = [...(process.env.NODE_PATH ?? '').split(delimiter).filter(Boolean), '/usr/share/nodejs'];
  const require = createRequire(import.meta.url);
  return require(require.resolve('acorn', { paths }));
}

// The site-relative paths ('online/room.js') of the modules the module at
// `file` imports statically, given their source.
function importsOf(parser, file, source) {
  const tree = parser.parse(source, { ecmaVersion: 'latest', sourceType: 'module' });
  const from = tree.body
    .filter((node) => ['ImportDeclaration', 'ExportNamedDeclaration', 'ExportAllDeclaration'].includes(node.type) && node.source)
    .map((node) => node.source.value);
  return from.map((specifier) => {
    if (!/^\.{0,2}\//.test(specifier)) throw new Error(`${file}: "${specifier}" is no path within the site`);
    return new URL(specifier, pathToFileURL(file)).href;
  });
}

// Every module reached from `entries` (files), each once, in the order
// found (breadth first: the nearest first).
export function moduleGraph(entries) {
  const parser = acorn();
  const found = entries.map((file) => pathToFileURL(file).href);
  for (let i = 0; i < found.length; i++) {
    const file = fileURLToPath(found[i]);
    for (const url of importsOf(parser, file, readFileSync(file, 'utf8'))) {
      if (!found.includes(url)) found.push(url);
    }
  }
  return found.map((url) => fileURLToPath(url));
}

// The module scripts a page names: <script type="module" src="...">.
export function moduleScripts(html) {
  return [...html.matchAll(/<script\b[^>]*>/gi)]
    .map(([tag]) => tag)
    .filter((tag) => /\btype\s*=\s*["']?module\b/i.test(tag))
    .map((tag) => tag.match(/\bsrc\s*=\s*["']([^"']+)["']/i)?.[1])
    .filter(Boolean);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const { values, positionals } = parseArgs({ allowPositionals: true, options: { fetch: { type: 'string', multiple: true, default: [] } } });
  if (positionals.length !== 2) {
    console.error('usage: node module-preload.mjs SOURCE_HTML SITE_DIR [--fetch FILE]...');
    process.exit(2);
  }
  const [source, site] = positionals.map((path) => resolve(path));
  const html = readFileSync(source, 'utf8');
  const entries = moduleScripts(html).map((src) => join(site, src));
  const name = (file) => relative(site, file).split('\\').join('/');
  const preloaded = moduleGraph(entries).filter((file) => !entries.includes(file));
  const links = [
    ...preloaded.map((file) => `<link rel="modulepreload" href="${name(file)}">`),
    ...values.fetch.map((file) => `<link rel="preload" href="${file}" as="fetch" crossorigin>`),
  ];
  if (!/<\/head>/i.test(html)) throw new Error(`${source}: no </head> to put the preloads before`);
  writeFileSync(join(site, 'index.html'), html.replace(/<\/head>/i, `${links.join('\n')}\n</head>`));
}
