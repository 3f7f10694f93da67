# What the application says about itself, in one place: its version (the project's), its build
# number and the URL schemes and file types it opens. The program reads it as its bundle information
# (BundleInfo), and the desktop entry's MimeType is made from the same lists, so the schemes the
# application reports are the schemes the desktop hands it.

# Empty: the build has no number (the application then reports "?").
set(LUMENFRAME_BUILD_NUMBER "" CACHE STRING "Build number the application reports")
set(LUMENFRAME_URL_SCHEMES lumenframe)
set(LUMENFRAME_DOCUMENT_TYPES image/png image/jpeg image/gif image/bmp image/tiff image/webp)

set(LUMENFRAME_DESKTOP_MIME_TYPES "")
foreach(_scheme ${LUMENFRAME_URL_SCHEMES})
  string(APPEND LUMENFRAME_DESKTOP_MIME_TYPES "x-scheme-handler/${_scheme};")
endforeach()
foreach(_type ${LUMENFRAME_DOCUMENT_TYPES})
  string(APPEND LUMENFRAME_DESKTOP_MIME_TYPES "${_type};")
endforeach()

# `out` gets the items as JSON texts separated by commas.
function(_lumenframe_json_texts out)
  set(_texts "")
  foreach(_item ${ARGN})
    if(_texts)
      string(APPEND _texts ", ")
    endif()
    string(APPEND _texts "\"${_item}\"")
  endforeach()
  set(${out} "${_texts}" PARENT_SCOPE)
endfunction()

# Writes a C++ source holding the bundle information as JSON (BundleInfo reads it).
function(lumenframe_bundle_info_source output)
  _lumenframe_json_texts(_schemes ${LUMENFRAME_URL_SCHEMES})
  _lumenframe_json_texts(_types ${LUMENFRAME_DOCUMENT_TYPES})
  set(_build "")
  if(NOT LUMENFRAME_BUILD_NUMBER STREQUAL "")
    set(_build "\"CFBundleVersion\": \"${LUMENFRAME_BUILD_NUMBER}\",\n")
  endif()
  file(CONFIGURE OUTPUT "${output}" @ONLY CONTENT "// Generated from cmake/LumenframeBundle.cmake.
namespace lumenframe::BundleInfo::detail {
extern const char json[];
const char json[] = R\"json({
\"CFBundleName\": \"Lumenframe\",
\"CFBundleShortVersionString\": \"${PROJECT_VERSION}\",
${_build}\"CFBundleURLTypes\": [{\"CFBundleURLName\": \"Cairnpost sign-in\", \"CFBundleURLSchemes\": [${_schemes}]}],
\"CFBundleDocumentTypes\": [{\"CFBundleTypeRole\": \"Editor\", \"LSItemContentTypes\": [${_types}]}]
})json\";
}
")
endfunction()
