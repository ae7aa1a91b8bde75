# The version of a build, read from the source's git history: the release
# that project() names, the number of commits up to the one built and that
# commit's id. Every commit has more commits below it than each of its
# parents, so a later build's package version sorts above every earlier
# one's, as Debian's +git snapshots do:
#   program   v<release>-build.<commits>.<serial>+g<7 digits of the id>
#   package   <release>+git<commits>.g<7 digits of the id>
# A tree without that history (a source archive, a shallow clone, a copy
# inside another repository) has no such number: it builds, with a warning,
# as number 0, which sorts below every counted build of its release, so that
# such a build never passes for a newer one.
#
# Included, it offers kelvoran_read_version for the configuration and for
# CPack. Run as a script at every build (cmake -P, see
# kelvoran_add_version_target), it writes the files that carry the version,
# each only when its text changes, so that a commit after cmake ran reaches
# the program, its manual page and its changelog, and nothing else is built
# again.

# Sets KELVORAN_BUILD_NUMBER, KELVORAN_REVISION, KELVORAN_VERSION_TEXT,
# KELVORAN_PACKAGE_VERSION, KELVORAN_VERSION_DATE (YYYY-MM-DD) and
# KELVORAN_VERSION_TIME (as a Debian changelog writes it), the times being
# the commit's (the build's, in a tree without a repository of its own).
function(kelvoran_read_version source_dir release serial)
  set(why "")
  execute_process(COMMAND git rev-parse --show-toplevel
                  WORKING_DIRECTORY ${source_dir}
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE error RESULT_VARIABLE result)
  file(REAL_PATH "${source_dir}" source_real)
  if(NOT result EQUAL 0)
    string(STRIP "${error}" error)
    set(why "it is no git clone (${error})")
  else()
    file(REAL_PATH "${top}" top_real)
    if(NOT top_real STREQUAL source_real)
      set(why "it lies inside the git repository ${top}, which is not its own")
    endif()
  endif()
  if(why STREQUAL "")
    execute_process(COMMAND git rev-parse --is-shallow-repository
                    WORKING_DIRECTORY ${source_dir}
                    OUTPUT_VARIABLE shallow OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT shallow STREQUAL "false")
      set(why "it is a shallow clone, which counts only the commits it fetched")
    endif()
  endif()
  if(why STREQUAL "")
    execute_process(COMMAND git rev-list --count HEAD
                    COMMAND_ERROR_IS_FATAL ANY
                    WORKING_DIRECTORY ${source_dir}
                    OUTPUT_VARIABLE count OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    message(WARNING "The version of a build counts the commits of its source's git "
      "history, and ${source_dir} has no whole history: ${why}. It is built as number 0, "
      "which sorts below every counted build of its release: for a package that replaces "
      "earlier ones, build from a clone with the whole history (git clone, or git fetch "
      "--unshallow in a shallow one).")
    set(count 0)
  endif()
  # The commit's id and time: a shallow clone still knows its own commit; a
  # tree without a repository of its own has neither.
  if(why STREQUAL "" OR shallow STREQUAL "true")
    execute_process(COMMAND git log -1 --format=%H%n%cs%n%cD HEAD
                    COMMAND_ERROR_IS_FATAL ANY
                    WORKING_DIRECTORY ${source_dir}
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" commit "${commit}")
    list(GET commit 0 id)
    list(GET commit 1 date)
    list(GET commit 2 time)
  else()
    set(id 0000000)
    string(TIMESTAMP date "%Y-%m-%d" UTC)
    string(TIMESTAMP time "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  string(SUBSTRING "${id}" 0 7 revision)
  set(KELVORAN_BUILD_NUMBER ${count} PARENT_SCOPE)
  set(KELVORAN_REVISION ${revision} PARENT_SCOPE)
  set(KELVORAN_VERSION_TEXT "v${release}-build.${count}.${serial}+g${revision}" PARENT_SCOPE)
  set(KELVORAN_PACKAGE_VERSION "${release}+git${count}.g${revision}" PARENT_SCOPE)
  set(KELVORAN_VERSION_DATE ${date} PARENT_SCOPE)
  set(KELVORAN_VERSION_TIME ${time} PARENT_SCOPE)
endfunction()

# The target that writes, at every build: HEADER, the C++ header with
# KELVORAN_VERSION_TEXT and KELVORAN_PACKAGE_VERSION; MAN_PAGE, configured
# from MAN_PAGE_TEMPLATE; CHANGELOG, the entry of this build above the
# releases' entries in RELEASES.
function(kelvoran_add_version_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
                        "HEADER;MAN_PAGE_TEMPLATE;MAN_PAGE;CHANGELOG;RELEASES" "")
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRELEASE=${PROJECT_VERSION}
            -DSERIAL=${KELVORAN_BUILD_SERIAL} -DHEADER=${arg_HEADER}
            -DMAN_PAGE_TEMPLATE=${arg_MAN_PAGE_TEMPLATE} -DMAN_PAGE=${arg_MAN_PAGE}
            -DCHANGELOG=${arg_CHANGELOG} -DRELEASES=${arg_RELEASES}
            -DKELVORAN_INSTALLED_EXECUTABLE=${KELVORAN_INSTALLED_EXECUTABLE}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    BYPRODUCTS ${arg_HEADER} ${arg_MAN_PAGE} ${arg_CHANGELOG}
    COMMENT "Reading the build's version from the source's history"
    VERBATIM)
endfunction()

# Writes text to a file unless the file already holds it.
function(kelvoran_write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  kelvoran_read_version("${SOURCE_DIR}" "${RELEASE}" "${SERIAL}")
  string(CONCAT header "#pragma once\n"
    "#define KELVORAN_VERSION_TEXT \"${KELVORAN_VERSION_TEXT}\"\n"
    "#define KELVORAN_PACKAGE_VERSION \"${KELVORAN_PACKAGE_VERSION}\"\n")
  kelvoran_write_if_changed("${HEADER}" "${header}")
  configure_file("${MAN_PAGE_TEMPLATE}" "${MAN_PAGE}" @ONLY)
  file(READ "${RELEASES}" releases)
  string(CONCAT changelog
    "kelvoran (${KELVORAN_PACKAGE_VERSION}) bookworm; urgency=medium\n\n"
    "  * Built from commit ${KELVORAN_REVISION}, number ${KELVORAN_BUILD_NUMBER} of the "
    "history.\n\n"
    " -- Dravimond LLC <support@dravimond.com>  ${KELVORAN_VERSION_TIME}\n\n"
    "${releases}")
  kelvoran_write_if_changed("${CHANGELOG}" "${changelog}")
endif()
