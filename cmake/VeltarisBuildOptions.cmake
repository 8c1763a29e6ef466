# Compiler options of the project's own targets, applied per target instead
# of as directory-wide flags:
#   veltaris_warnings   interface target: -Wall -Wextra
#   sanitizers          AddressSanitizer and UndefinedBehaviorSanitizer when
#                       VELTARIS_SANITIZE is on, compiling and linking
#   unity builds        with VELTARIS_UNITY_BUILD (on by default), each
#                       target's C++ sources are compiled a few files at a
#                       time as one unit: most of a file's compile time goes
#                       to the inline templates of the HTTP library, the
#                       toolkit and the test framework, which every file would
#                       otherwise instantiate and optimise again. C sources
#                       stay one file per unit (they are quick, and some set
#                       feature macros that must come before any header).
# veltaris_apply_build_options() gives them to every target that the tree
# builds (libraries, loadable modules, object libraries, programs), so that a
# target added later cannot be built without them.

option(VELTARIS_UNITY_BUILD "Compile each target's C++ sources in batches of files" ON)
set(CMAKE_UNITY_BUILD ${VELTARIS_UNITY_BUILD})

add_library(veltaris_warnings INTERFACE)
target_compile_options(veltaris_warnings INTERFACE -Wall -Wextra)

set(VELTARIS_SANITIZE_COMPILE_OPTIONS
  -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
set(VELTARIS_SANITIZE_LINK_OPTIONS -fsanitize=address,undefined)
if(VELTARIS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELTARIS_FUZZ needs clang: configure with CC=clang-14 CXX=clang++-14")
  endif()
  # Every library is instrumented for the fuzzer's coverage feedback; only the
  # fuzz programs link the fuzzer's main (fuzz/CMakeLists.txt).
  set(VELTARIS_SANITIZE ON)
  list(APPEND VELTARIS_SANITIZE_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
  if(VELTARIS_FUZZ_COVERAGE)
    list(APPEND VELTARIS_SANITIZE_COMPILE_OPTIONS -fprofile-instr-generate -fcoverage-mapping)
    list(APPEND VELTARIS_SANITIZE_LINK_OPTIONS -fprofile-instr-generate)
  endif()
endif()

function(veltaris_keep_c_sources_apart target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(target_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      # Named from the target's directory: a relative name would be taken
      # from this function's caller's.
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${target_dir})
      set_source_files_properties(${source} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# veltaris_apply_build_options(<directory>): the directory's targets and
# those of every directory below it.
function(veltaris_apply_build_options dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    target_link_libraries(${target} PRIVATE veltaris_warnings)
    veltaris_keep_c_sources_apart(${target})
    if(VELTARIS_SANITIZE)
      # In front of the options that the target's dependencies bring, so that
      # an exception such as veltaris_cpprest's -fno-sanitize=vptr comes
      # after them and holds.
      target_compile_options(${target} BEFORE PRIVATE ${VELTARIS_SANITIZE_COMPILE_OPTIONS})
      target_link_options(${target} PRIVATE ${VELTARIS_SANITIZE_LINK_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    veltaris_apply_build_options(${subdir})
  endforeach()
endfunction()
