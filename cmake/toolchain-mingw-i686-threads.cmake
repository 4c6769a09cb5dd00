# The Windows bench: the same cross tools, with the compilers whose C++
# library has std::thread and std::mutex (the "posix" threading variant; its
# thread library is linked into the program statically).
include("${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-i686.cmake")
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
