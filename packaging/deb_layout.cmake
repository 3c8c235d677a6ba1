# Run by CPack between staging the files and packing them (a pre-build
# script): the .deb gets Debian's layout of documents, the manual pages and
# the changelog compressed, and the copyright file, machine-readable format
# 1.0, made from the MIT licence text in place of LICENSE; its programs are
# stripped as Debian strips them. The other packages are left as installed.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# gzip -9n, as Debian's tools do: no name and no time in the header, so the
# same page always packs to the same bytes.
if(NOT CPACK_TWINSCAN_GZIP)
  message(FATAL_ERROR "the .deb's manual page needs gzip, which was not found")
endif()
set(changelog "${CPACK_TWINSCAN_DOC_DIR}/changelog")
file(COPY_FILE "${CPACK_TWINSCAN_CHANGELOG}" "${root}/${changelog}")
file(CHMOD "${root}/${changelog}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
foreach(file IN LISTS CPACK_TWINSCAN_MAN_PAGES changelog)
  execute_process(COMMAND "${CPACK_TWINSCAN_GZIP}" -9nf "${root}/${file}"
    RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${gzipped}")
  endif()
endforeach()

# The licence's "Copyright (c) YEAR HOLDER" line, then its text, each line
# indented by one blank and an empty one as " .".
file(STRINGS "${CPACK_TWINSCAN_LICENSE}" lines)
set(holder "")
set(text "")
foreach(line IN LISTS lines)
  if(holder STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    if(NOT text STREQUAL "")
      string(APPEND text " .\n")
    endif()
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(holder STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "${CPACK_TWINSCAN_LICENSE}: no \"Copyright (c) ...\" line and text after it")
endif()
set(copyright "${root}/${CPACK_TWINSCAN_DOC_DIR}/copyright")
file(WRITE "${copyright}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: twinscan

Files: *
Copyright: ${holder}
License: Expat
${text}")
file(CHMOD "${copyright}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# The copyright file holds the licence: a copy beside it is one too many.
file(REMOVE "${root}/${CPACK_TWINSCAN_DOC_DIR}/LICENSE")

# The programs without the compilers' .comment and .note sections, as
# Debian's own strip step leaves them (CPack's strip keeps both).
if(NOT CPACK_TWINSCAN_STRIP)
  message(FATAL_ERROR "the .deb's programs need strip, which was not found")
endif()
foreach(program IN LISTS CPACK_TWINSCAN_PROGRAMS)
  execute_process(COMMAND "${CPACK_TWINSCAN_STRIP}" --remove-section=.comment
                          --remove-section=.note "${root}/${program}"
    RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "strip ${program}: ${stripped}")
  endif()
endforeach()
