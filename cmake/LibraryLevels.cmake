# The libraries' levels, from the bottom up, in one place; docs/architecture.md
# explains them. A library links only libraries of a lower level and those
# that stand apart. The backend side links neither Qt Widgets nor Qt Quick,
# nor a library of the window side. The libraries that stand apart (the root
# launchers' checks and the wrapper programs' cores) link none of the levelled
# ones. Every library under src/ and resources/ has one row here.
set(KELVORAN_LIBRARY_LEVELS
  # library                            level  side
  kelvoran_base                        0      backend
  kelvoran_resources                   0      backend
  kelvoran_model                       1      backend
  kelvoran_os                          1      backend
  kelvoran_settings                    2      backend
  kelvoran_logging                     2      backend
  kelvoran_serverlist                  3      backend
  kelvoran_privileges                  3      backend
  kelvoran_messaging                   4      backend
  kelvoran_singleinstance              4      backend
  kelvoran_events                      5      backend
  kelvoran_protection                  5      backend
  kelvoran_web                         6      backend
  kelvoran_utilityrunmodes             6      backend
  kelvoran_openvpn                     7      backend
  kelvoran_tunnels                     7      backend
  kelvoran_commandline                 7      backend
  kelvoran_gui                         7      window
  kelvoran_backend                     8      backend
  kelvoran_dialogs                     8      window
  kelvoran_qml                         9      window
  kelvoran_shell                       10     window
  kelvoran_runmodes                    11     window
  kelvoran_entry                       11     window
  kelvoran_openvpn_launcher_checks     apart  apart
  kelvoran_openconnect_launcher_checks apart  apart
  kelvoran_openconnect_launcher_names  apart  apart
  kelvoran_wstunnel                    apart  apart
  kelvoran_scramble                    apart  apart
  kelvoran_sslocal                     apart  apart
)

set(KELVORAN_WINDOW_QT_MODULES Qt5::Widgets Qt5::Quick Qt5::QuickControls2 Qt5::QuickWidgets)

# The library targets defined in directory and below it.
function(kelvoran_collect_libraries directory result)
  set(found)
  get_directory_property(targets DIRECTORY ${directory} BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_directory_property(subdirectories DIRECTORY ${directory} SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kelvoran_collect_libraries(${subdirectory} below)
    list(APPEND found ${below})
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# What target links directly, public or private, without generator expressions'
# wrappers such as $<LINK_ONLY:...>.
function(kelvoran_direct_links target result)
  get_target_property(type ${target} TYPE)
  set(links)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(private ${target} LINK_LIBRARIES)
    if(private)
      list(APPEND links ${private})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()
  list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
  list(REMOVE_DUPLICATES links)
  set(${result} ${links} PARENT_SCOPE)
endfunction()

# Fails the configuration on a library without a row, a row without a
# library, and every link the rules above forbid.
function(kelvoran_check_library_levels)
  set(rows ${KELVORAN_LIBRARY_LEVELS})
  set(listed)
  while(rows)
    list(POP_FRONT rows library level side)
    set(level_${library} ${level})
    set(side_${library} ${side})
    list(APPEND listed ${library})
  endwhile()

  set(libraries)
  foreach(directory ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/resources)
    kelvoran_collect_libraries(${directory} found)
    list(APPEND libraries ${found})
  endforeach()

  set(problems)
  foreach(library IN LISTS libraries)
    if(NOT library IN_LIST listed)
      list(APPEND problems "${library} has no level in cmake/LibraryLevels.cmake")
    endif()
  endforeach()
  foreach(library IN LISTS listed)
    if(NOT library IN_LIST libraries)
      list(APPEND problems "cmake/LibraryLevels.cmake names ${library}, which is no library")
    endif()
  endforeach()

  foreach(library IN LISTS libraries)
    if(NOT DEFINED level_${library})
      continue()
    endif()
    set(level ${level_${library}})
    set(side ${side_${library}})
    kelvoran_direct_links(${library} links)
    foreach(link IN LISTS links)
      if(link IN_LIST KELVORAN_WINDOW_QT_MODULES AND NOT side STREQUAL "window")
        list(APPEND problems "${library} (${side} side) links ${link}, which only the window side may")
      endif()
      if(NOT DEFINED level_${link})
        continue()
      endif()
      set(link_level ${level_${link}})
      set(link_side ${side_${link}})
      if(side STREQUAL "apart" AND NOT link_side STREQUAL "apart")
        list(APPEND problems "${library} stands apart but links ${link} (level ${link_level})")
      elseif(link_side STREQUAL "window" AND NOT side STREQUAL "window")
        list(APPEND problems "${library} (${side} side) links ${link}, a library of the window side")
      elseif(NOT link_side STREQUAL "apart" AND NOT side STREQUAL "apart"
             AND link_level GREATER_EQUAL level)
        list(APPEND problems
             "${library} (level ${level}) links ${link} (level ${link_level}): a library links only lower levels")
      endif()
    endforeach()
  endforeach()

  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The libraries' levels are broken (see docs/architecture.md):\n  ${text}")
  endif()
endfunction()
