// links the console core: see the CMake files
