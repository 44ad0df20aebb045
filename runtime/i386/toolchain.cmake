# The i386 sub-build: gcc in its 32-bit mode, freestanding, with the x87 for
# floating point and 16-bit wchar_t, as the libraries' target has them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(i386_flags "-m32 -ffreestanding -fno-builtin -fno-stack-protector -mfpmath=387 -fshort-wchar")
set(CMAKE_C_FLAGS_INIT "${i386_flags}")
set(CMAKE_CXX_FLAGS_INIT "${i386_flags} -fno-exceptions -fno-rtti")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
