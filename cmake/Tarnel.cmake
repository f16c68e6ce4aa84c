# How every library, test and benchmark is built. Build cost is watched (scripts/build-cost): headers are
# precompiled once per library and once per test folder, test code is built lightly optimised with line
# tables only, and lld links when it is installed.

include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TARNEL_HAVE_LLD)
if(TARNEL_HAVE_LLD)
  # Almost all link time is per test executable; lld links them several times faster than ld.bfd.
  add_link_options(-fuse-ld=lld)
endif()

# Every file is built with _REENTRANT, which the threaded libraries' flags bring to some targets only: a
# precompiled header is used only where it is defined alike. -Winvalid-pch says when one is not used.
add_compile_definitions(_REENTRANT)
add_compile_options(-Winvalid-pch)

# Sanitizer builds (scripts/sanitize): "address" is AddressSanitizer with UndefinedBehaviorSanitizer,
# "thread" is ThreadSanitizer. Every target is instrumented, so a build directory holds one kind.
set(TARNEL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
if(TARNEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARNEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread)
  add_link_options(-fsanitize=thread)
elseif(NOT TARNEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TARNEL_SANITIZE must be empty, address or thread")
endif()

# The hardening Debian builds its packages with (dpkg-buildflags with hardening=+all): checked buffer functions,
# a stack protector, and a relocation table made read-only once every symbol is bound at start-up. The
# checked functions need optimisation and stand in the sanitizers' way, so they are left out of those builds.
# TARNEL_FORTIFIED says (as a generator expression) whether this build carries them; the package test asks it.
set(TARNEL_FORTIFIED $<AND:$<NOT:$<BOOL:${TARNEL_SANITIZE}>>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>)
add_compile_definitions($<${TARNEL_FORTIFIED}:_FORTIFY_SOURCE=2>)
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(-Wl,-z,relro -Wl,-z,now)

# Debug information stays in each object's .dwo file instead of being copied into every one of the many test
# executables that link the same libraries: the build folder takes about 6 GB instead of 14 (a CI machine ran
# out of disk). gdb reads the .dwo files beside the objects; lld's index replaces the per-object name tables.
# Sanitizer builds keep it whole, as their symbolizer reads no .dwo files.
if(TARNEL_HAVE_LLD AND NOT TARNEL_SANITIZE)
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-gsplit-dwarf>)
  add_link_options(-Wl,--gdb-index)
endif()

# Our code builds without warnings; the test command (and so CI) makes that a rule.
option(TARNEL_WERROR "Treat warnings in our code as errors" OFF)
set(TARNEL_WARNINGS -Wall -Wextra $<$<BOOL:${TARNEL_WERROR}>:-Werror> $<$<BOOL:${TARNEL_WERROR}>:-Wno-error=invalid-pch>)

# Test code: -Og -g1 keeps file and line in backtraces at under half of -O2 -g's compile time and a fifth
# of its object size. The application and the libraries keep the build type's full optimisation and
# debug information.
set(TARNEL_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo>:-Og> $<$<CONFIG:RelWithDebInfo>:-g1>
    # Tests build their inputs with designated initialisers that name only the fields a case is about.
    -Wno-missing-field-initializers)

# Every target a link closure reaches, the targets themselves included.
function(_tarnel_link_closure out)
  set(_seen "")
  set(_todo ${ARGN})
  while(_todo)
    list(POP_FRONT _todo _item)
    if(NOT TARGET ${_item} OR _item IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_item})
    get_target_property(_libs ${_item} INTERFACE_LINK_LIBRARIES)
    if(_libs)
      list(APPEND _todo ${_libs})
    endif()
  endwhile()
  set(${out} ${_seen} PARENT_SCOPE)
endfunction()

# Loading a precompiled header costs more than compiling a target's file of generated meta-object code
# when that file is (as for most tests) empty.
function(_tarnel_moc_without_pch target)
  get_target_property(_bin ${target} BINARY_DIR)
  set_source_files_properties(${_bin}/${target}_autogen/mocs_compilation.cpp PROPERTIES
    SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The precompiled header that fits what a target links: widgets, network (the platform client and
# coroutines) or core. It follows the dependencies, so a new library needs nothing to get one.
function(_tarnel_pch_level out)
  _tarnel_link_closure(_closure ${ARGN})
  if("Qt6::Widgets" IN_LIST _closure)
    set(_level widgets)
  elseif("QCoro6::Network" IN_LIST _closure)
    set(_level network)
  else()
    set(_level core)
  endif()
  set(${out} ${_level} PARENT_SCOPE)
endfunction()

# The libraries' precompiled headers, one per level, shared by every library of that level: a header
# compiles in about as long as several sources, so one per library would cost more than it saves.
foreach(_level core network widgets)
  add_library(tarnel_pch_${_level} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  set_target_properties(tarnel_pch_${_level} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_precompile_headers(tarnel_pch_${_level} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${_level}.h)
endforeach()
target_link_libraries(tarnel_pch_core PRIVATE Qt6::Core)
target_link_libraries(tarnel_pch_network PRIVATE Qt6::Network QCoro6::Network)
target_link_libraries(tarnel_pch_widgets PRIVATE Qt6::Widgets Qt6::Network QCoro6::Network)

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
  target_compile_options(${name} PRIVATE ${TARNEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  _tarnel_pch_level(_level ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM tarnel_pch_${_level})
endfunction()

# A test folder's name for its targets: its path below tests/, "models/forms" giving "models_forms".
function(_tarnel_test_folder out)
  file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _rel "${_rel}")
  set(${out} ${_rel} PARENT_SCOPE)
endfunction()

# The flags of test code, and the folder's precompiled headers when the folder has them.
function(tarnel_test_target target)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(${target} PRIVATE
    TARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" TARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_compile_options(${target} PRIVATE ${TARNEL_WARNINGS} ${TARNEL_TEST_OPTIONS})
  _tarnel_test_folder(_dir)
  if(TARGET ${_dir}_pch AND NOT target STREQUAL ${_dir}_pch)
    target_precompile_headers(${target} REUSE_FROM ${_dir}_pch)
  endif()
endfunction()

# The headers of one test folder, compiled once and reused by each of its tests. It links what the tests
# link so that its flags and definitions are theirs.
function(_tarnel_test_pch)
  _tarnel_test_folder(_dir)
  if(TARGET ${_dir}_pch)
    return()
  endif()
  add_library(${_dir}_pch OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch/empty.cpp)
  set_target_properties(${_dir}_pch PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_link_libraries(${_dir}_pch PRIVATE Qt6::Test ${ARGN})
  tarnel_test_target(${_dir}_pch)
  _tarnel_pch_level(_level ${ARGN})
  target_precompile_headers(${_dir}_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${_level}.h
                                                ${CMAKE_SOURCE_DIR}/cmake/pch/test.h)
endfunction()

# Every tst_*.cpp in a test folder becomes one Qt Test executable registered with CTest.
# A test that starts services of its own (sipp, pulseaudio, a private bus) names them in
# its file with a line "// tarnel-test: label[, label]" so that ctest -L can select it.
function(tarnel_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  _tarnel_test_pch(${ARG_DEPS})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_file ${_tests})
    get_filename_component(_name ${_file} NAME_WE)
    _tarnel_test_folder(_dir)
    set(_target ${_dir}_${_name})
    add_executable(${_target} ${_file})
    target_link_libraries(${_target} PRIVATE Qt6::Test ${ARG_DEPS})
    tarnel_test_target(${_target})
    _tarnel_moc_without_pch(${_target})
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTEST_DISABLE_STACK_DUMP=1;LC_ALL=C.UTF-8")
    # "// tarnel-test: sipp, pulseaudio" near the top of the file labels the test for ctest -L.
    file(STRINGS ${_file} _marks REGEX "^// tarnel-test:" LIMIT_COUNT 3)
    set(_labels "")
    foreach(_mark ${_marks})
      string(REGEX REPLACE "^// tarnel-test:[ ]*" "" _mark "${_mark}")
      string(REGEX REPLACE "[ ]*,[ ]*" ";" _mark "${_mark}")
      list(APPEND _labels ${_mark})
    endforeach()
    if(_labels)
      set_tests_properties(${_target} PROPERTIES LABELS "${_labels}")
    endif()
  endforeach()
endfunction()
