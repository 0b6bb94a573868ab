# Every outside library comes from a Debian package (scripts/packages.txt).
# Headers of outside libraries are included as system headers so that our
# warnings-as-errors apply to our code only.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(Protobuf REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(Freetype REQUIRED)
if(KESTREL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KESTREL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()

pkg_check_modules(LUAJIT REQUIRED IMPORTED_TARGET luajit)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)

# Header-only libraries without a CMake package of their own.
add_library(kestrel_asio INTERFACE)
target_compile_definitions(kestrel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(kestrel_asio INTERFACE Threads::Threads)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(kestrel_stb INTERFACE)
target_include_directories(kestrel_stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})

find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
add_library(kestrel_httplib INTERFACE)
target_include_directories(kestrel_httplib SYSTEM INTERFACE ${HTTPLIB_INCLUDE_DIR})
target_compile_definitions(kestrel_httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
target_link_libraries(kestrel_httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# The Lua C modules that the script host links in (Debian's builds for Lua 5.1).
find_library(LUA_CJSON_LIBRARY NAMES lua5.1-cjson REQUIRED)
find_library(LUA_LPEG_LIBRARY NAMES lua5.1-lpeg REQUIRED)
find_library(LUA_SOCKET_LIBRARY NAMES lua5.1-socket REQUIRED)
find_library(LUA_MIME_LIBRARY NAMES lua5.1-mime REQUIRED)

# Debian ships cpp-httplib as a compiled library (its header holds declarations
# only), built with zlib and brotli support: link it, with the same feature macros.
pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
target_link_libraries(kestrel_httplib INTERFACE PkgConfig::CPP_HTTPLIB)
