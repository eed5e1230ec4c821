// The web player's core in node: the site's own modules and .wasm file, the
// bytes handed to the loader (it would fetch them as a browser does).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

// `site`: the folder scripts/play-web.sh builds (build-web/site).
export async function loadSiteCore(site) {
  const { loadCore } = await import(pathToFileURL(join(site, 'core.js')).href);
  return loadCore({ wasmBinary: readFileSync(join(site, 'larkspin-core.wasm')) });
}
