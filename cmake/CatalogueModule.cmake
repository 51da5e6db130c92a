# Writes the catalogue's data (resources/catalogue.json) as an ES module whose
# default export is that JSON, for the page: a module loads under the page's
# script-src, where a JSON file would need connect-src, which admits only the
# command channel.
#   cmake -DCATALOGUE=<json> -DOUTPUT=<module> -P CatalogueModule.cmake

file(READ "${CATALOGUE}" json)
# Fails the build on text that is not JSON rather than serving a broken page.
string(JSON type ERROR_VARIABLE invalid TYPE "${json}")
if(invalid OR NOT type STREQUAL "OBJECT")
  message(FATAL_ERROR "catalogue: ${CATALOGUE} is not a JSON object: ${invalid}")
endif()
string(STRIP "${json}" json)
set(text "// Generated from resources/catalogue.json; edit that file instead.\nexport default ${json};\n")

if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
