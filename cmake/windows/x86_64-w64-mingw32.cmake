# Cross-compiling for 64-bit Windows with Debian's mingw-w64 tool chain.
# The -posix compilers use winpthreads, so std::thread and std::mutex work.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELTARIS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELTARIS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTARIS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTARIS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VELTARIS_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELTARIS_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# The compiler's own run-time libraries (libstdc++, libgcc, winpthread) are
# linked statically, so that programs and modules need only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Libraries and headers come from the mingw sysroot and from the dependency
# prefix (VELTARIS_WINDOWS_PREFIX), never from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTARIS_MINGW_TRIPLE})
if(DEFINED ENV{VELTARIS_WINDOWS_PREFIX})
  set(VELTARIS_WINDOWS_PREFIX $ENV{VELTARIS_WINDOWS_PREFIX})
endif()
if(VELTARIS_WINDOWS_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VELTARIS_WINDOWS_PREFIX})
  list(APPEND CMAKE_PREFIX_PATH ${VELTARIS_WINDOWS_PREFIX})
  # The toolkit's MSW build, never the build machine's GTK wx-config.
  set(wxWidgets_CONFIG_EXECUTABLE ${VELTARIS_WINDOWS_PREFIX}/bin/wx-config CACHE FILEPATH "")
  # pkg-config answers from the prefix only.
  set(ENV{PKG_CONFIG_LIBDIR} ${VELTARIS_WINDOWS_PREFIX}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Keeps the two variables above in try_compile projects.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTARIS_WINDOWS_PREFIX)

# Programs run under Wine when CTest or a custom command starts them.
find_program(VELTARIS_WINE wine)
if(VELTARIS_WINE AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELTARIS_WINE})
endif()
