# Writes the service worker (site/sw.js into SITE/sw.js) with the site's
# version, a hash of every file it keeps, so that any change to the page or
# the WebAssembly gives a new sw.js and browsers replace their cached copy.
#   cmake -DSOURCE=sw.js -DSITE=dir -DFILES="a;b;..." -P site-version.cmake
set(hashes "")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
list(JOIN FILES " " SITE_FILES)
configure_file(${SOURCE} ${SITE}/sw.js @ONLY)
