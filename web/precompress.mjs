// Writes FILE.br (brotli at its best quality) and FILE.gz (gzip, level 9)
// beside each text file and .wasm of the built site, where the compressed
// copy is smaller than the file; an older copy that no longer is (or whose
// file is gone) is removed. Servers that know (web/node/serve.mjs, nginx's
// brotli_static and gzip_static...) answer a browser that accepts the
// encoding with the copy, and nobody compresses anything per request.
// Prints the site's bytes as they are and as each encoding sends them.
//
//   node web/precompress.mjs SITE_DIR
import { readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

export const compressible = /\.(html|css|js|mjs|json|svg|webmanifest|wasm)$/;
export const encodings = [
  {
    name: 'br',
    suffix: '.br',
    compress: (bytes, file) => brotliCompressSync(bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
        [constants.BROTLI_PARAM_LGWIN]: constants.BROTLI_MAX_WINDOW_BITS,
        [constants.BROTLI_PARAM_MODE]: file.endsWith('.wasm') ? constants.BROTLI_MODE_GENERIC : constants.BROTLI_MODE_TEXT,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    }),
  },
  { name: 'gzip', suffix: '.gz', compress: (bytes) => gzipSync(bytes, { level: 9 }) },
];

// Every file under `dir`, with its path.
function filesUnder(dir) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

// Compresses the site in `dir`; returns { plain, br, gzip }: the bytes of
// its files as each would send them (the file itself where it has no copy).
export function precompress(dir) {
  const all = filesUnder(dir);
  const totals = { plain: 0, ...Object.fromEntries(encodings.map(({ name }) => [name, 0])) };
  for (const file of all) {
    const copyOf = encodings.find(({ suffix }) => file.endsWith(suffix));
    if (copyOf) {
      // A copy whose file is gone goes too.
      if (!all.includes(file.slice(0, -copyOf.suffix.length))) rmSync(file);
      continue;
    }
    const bytes = readFileSync(file);
    totals.plain += bytes.length;
    for (const { name, suffix, compress } of encodings) {
      const packed = compressible.test(file) ? compress(bytes, file) : null;
      if (packed && packed.length < bytes.length) {
        writeFileSync(file + suffix, packed);
        totals[name] += packed.length;
      } else {
        rmSync(file + suffix, { force: true });
        totals[name] += bytes.length;
      }
    }
  }
  return totals;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dir] = process.argv.slice(2);
  if (!dir || !statSync(dir).isDirectory()) {
    console.error('usage: node precompress.mjs SITE_DIR');
    process.exit(2);
  }
  const totals = precompress(dir);
  console.log(`The site: ${totals.plain} bytes as they are, ${totals.br} sent as brotli, ${totals.gzip} as gzip.`);
}
