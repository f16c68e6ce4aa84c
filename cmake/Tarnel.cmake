# One library per subsystem folder; sources are picked up by glob so that adding a file
# needs no edit of a shared list.
function(tarnel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT _sources)
    # A folder whose first sources are still to come: its users can already link it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -Wall -Wextra)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# Every tst_*.cpp in a test folder becomes one Qt Test executable registered with CTest.
# A test that starts services of its own (sipp, pulseaudio, a private bus) names them in
# its file with a line "// tarnel-test: label" so that ctest -L can select it.
function(tarnel_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_file ${_tests})
    get_filename_component(_name ${_file} NAME_WE)
    get_filename_component(_dir ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    set(_target ${_dir}_${_name})
    add_executable(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE Qt6::Test ${ARG_DEPS})
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
    target_compile_definitions(${_target} PRIVATE
      TARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_DISABLE_STACK_DUMP=1;LC_ALL=C.UTF-8")
  endforeach()
endfunction()
