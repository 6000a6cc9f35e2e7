# Lays out the page's site: cmake -DSOURCE=web -DMODULE=money.wasm
#   -DSHIM=<shim's dist> -DSITE=<site> -P site.cmake
# The service worker gets the list of files and a hash of their contents.
file(REMOVE_RECURSE "${SITE}")
file(MAKE_DIRECTORY "${SITE}/shim")
file(COPY "${SOURCE}/index.html" "${SOURCE}/style.css" "${SOURCE}/money.js"
     "${SOURCE}/icon.svg"
     "${MODULE}" DESTINATION "${SITE}")
file(GLOB shim "${SHIM}/dist/*.js")
file(COPY ${shim} "${SHIM}/LICENSE-MIT" "${SHIM}/LICENSE-APACHE"
     DESTINATION "${SITE}/shim")

file(GLOB_RECURSE files RELATIVE "${SITE}" "${SITE}/*")
list(SORT files)
set(list "'./'")
set(all "")
foreach(f IN LISTS files)
  file(SHA256 "${SITE}/${f}" h)
  string(APPEND all "${f} ${h}\n")
  if(NOT f MATCHES "^shim/LICENSE")
    string(APPEND list ", './${f}'")
  endif()
endforeach()
string(SHA256 version "${all}")
string(SUBSTRING "${version}" 0 16 VERSION)
set(FILES "${list}")
configure_file("${SOURCE}/sw.js" "${SITE}/sw.js" @ONLY)
