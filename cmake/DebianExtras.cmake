# Run by cpack on the staged package tree before the package is made: adds the copyright file
# and the changelog under usr/share/doc/transita, the manual's doc-base registration and the
# lintian overrides, compresses the man pages and the changelog as Debian wants them (gzip -9n:
# no name or time stamp, so the package is reproducible), and strips the sections a binary
# does not need (.comment, .note) as dh_strip does.
find_program(GZIP gzip REQUIRED)
file(GLOB_RECURSE staged_docs LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/transita")
if(NOT staged_docs)
  message(FATAL_ERROR "no share/doc/transita in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(GET staged_docs 0 doc)
file(COPY_FILE "${CPACK_TRANSITA_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_TRANSITA_DEBIAN_DIR}/changelog" "${doc}/changelog.Debian")
file(GLOB_RECURSE man_pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-9]")
foreach(file IN LISTS man_pages ITEMS "${doc}/changelog.Debian")
  execute_process(COMMAND ${GZIP} -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
file(CHMOD ${doc}/copyright ${doc}/changelog.Debian.gz PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

get_filename_component(usr "${doc}/../../.." ABSOLUTE)
file(MAKE_DIRECTORY "${usr}/share/doc-base" "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_TRANSITA_DEBIAN_DIR}/doc-base" "${usr}/share/doc-base/transita")
file(COPY_FILE "${CPACK_TRANSITA_DEBIAN_DIR}/lintian-overrides" "${usr}/share/lintian/overrides/transita")
file(CHMOD "${usr}/share/doc-base/transita" "${usr}/share/lintian/overrides/transita"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
find_program(STRIP strip REQUIRED)
file(GLOB programs "${usr}/bin/*")
file(GLOB_RECURSE drivers "${usr}/lib/*.so")
foreach(binary IN LISTS programs drivers)
  execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note "${binary}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "strip ${binary} failed")
  endif()
endforeach()
