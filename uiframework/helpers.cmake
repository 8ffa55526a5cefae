# Build helpers shared by the framework and the program's windows.

# A GoogleTest executable of its own, registered with ctest.
#   varnelle_add_gtest(NAME SOURCES ... LIBS ...)
function(varnelle_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  include(GoogleTest)
  if(TARGET gtest)
    set(gtest_libs gtest gtest_main)
  else()
    find_package(GTest REQUIRED)
    set(gtest_libs GTest::gtest GTest::gtest_main)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARNELLE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${gtest_libs})
  target_compile_definitions(${name} PRIVATE VARNELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

# A Windows GUI executable that carries a skin package: the skin folder's
# layouts and the images drawn by SCRIPT (make_demo_skin.py unless named),
# zipped at build time and linked in as the resource ZIPRES/101. With TEST,
# ctest runs it with --shot=<build>/screenshots and TEST_ARGS (under wine64 in
# this project's CI).
#   varnelle_add_skinned_exe(NAME SOURCES ... SKIN_DIR dir [SCRIPT py] LIBS ...
#                            [TEST name] [TEST_ARGS ...])
function(varnelle_add_skinned_exe name)
  cmake_parse_arguments(ARG "" "SKIN_DIR;SCRIPT;TEST" "SOURCES;LIBS;TEST_ARGS" ${ARGN})
  enable_language(RC)
  set(script ${CMAKE_SOURCE_DIR}/uiframework/win32/demo/make_demo_skin.py)
  if(ARG_SCRIPT)
    set(script ${ARG_SCRIPT})
  endif()
  file(GLOB skin_files CONFIGURE_DEPENDS ${ARG_SKIN_DIR}/xml/*.xml ${CMAKE_SOURCE_DIR}/tools/skin/*.py)
  set(zip ${CMAKE_CURRENT_BINARY_DIR}/${name}_skin.zip)
  add_custom_command(OUTPUT ${zip}
    COMMAND python3 ${script} ${ARG_SKIN_DIR} ${zip}
    DEPENDS ${script} ${skin_files}
    COMMENT "Drawing the skin of ${name}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  file(WRITE ${rc} "101 ZIPRES \"${name}_skin.zip\"\n")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${zip})
  add_executable(${name} WIN32 ${ARG_SOURCES} ${rc})
  target_compile_options(${name} PRIVATE ${VARNELLE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -municode)
  if(ARG_TEST AND VARNELLE_TESTS)
    add_test(NAME ${ARG_TEST} COMMAND ${name} "--shot=Z:${CMAKE_BINARY_DIR}/screenshots" ${ARG_TEST_ARGS})
    # Every windowed test shares one desktop: another test's window taking the
    # focus would close this one's menus and cover its screen grabs.
    set_tests_properties(${ARG_TEST} PROPERTIES TIMEOUT 120 RESOURCE_LOCK desktop)
  endif()
endfunction()
