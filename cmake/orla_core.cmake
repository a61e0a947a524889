# The spreadsheet library and the packages it links, shared by the main build and the fuzz build
# (which compiles the same sources with other flags).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(absl REQUIRED)
find_package(pugixml REQUIRED)
find_package(EXPAT REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
find_library(MINIZIP_LIBRARY NAMES minizip REQUIRED)

set(ORLA_ROOT "${CMAKE_CURRENT_LIST_DIR}/..")
cmake_path(NORMAL_PATH ORLA_ROOT)

# A static library NAME of every source of the library's subsystem folders.
function(orla_core_library name)
  set(files)
  foreach(dir src/model src/numformat src/formula src/io src/formats)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${ORLA_ROOT}/${dir}/*.cpp")
    list(APPEND files ${found})
  endforeach()
  add_library(${name} STATIC ${files})
  target_include_directories(${name} PUBLIC ${ORLA_ROOT}/src)
  target_link_libraries(${name} PUBLIC
    absl::btree absl::flat_hash_map absl::hash
    pugixml::pugixml EXPAT::EXPAT ZLIB::ZLIB PkgConfig::LIBZIP PkgConfig::PCRE2
    PkgConfig::UCHARDET ${MINIZIP_LIBRARY} ICU::uc ICU::i18n)
endfunction()
