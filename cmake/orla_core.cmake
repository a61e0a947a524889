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

# Sources include the library as an installed user does, "orla/model/workbook.h": the build tree
# gets include/orla, a link to src, and only include/ goes on the include path, so a folder of
# the same name elsewhere cannot shadow ours.
set(ORLA_BUILD_INCLUDE "${CMAKE_BINARY_DIR}/include")
file(MAKE_DIRECTORY "${ORLA_BUILD_INCLUDE}")
file(CREATE_LINK "${ORLA_ROOT}/src" "${ORLA_BUILD_INCLUDE}/orla" SYMBOLIC)

# The layers of the library, lowest first. Each folder is one static library that links only the
# layers below it, so a file that uses a layer above its own fails to link (tests/layering checks
# the includes). Packages each layer uses itself:
set(ORLA_LAYERS base numformat model formula io formats)
set(ORLA_PACKAGES_base ICU::uc ICU::i18n)
set(ORLA_PACKAGES_numformat absl::btree absl::flat_hash_map absl::hash)
set(ORLA_PACKAGES_model absl::btree absl::flat_hash_map absl::hash PkgConfig::PCRE2)
set(ORLA_PACKAGES_formula absl::flat_hash_map absl::hash pugixml::pugixml)
set(ORLA_PACKAGES_io absl::flat_hash_set pugixml::pugixml EXPAT::EXPAT ZLIB::ZLIB PkgConfig::LIBZIP ${MINIZIP_LIBRARY}
  PkgConfig::UCHARDET)
set(ORLA_PACKAGES_formats)
# The upper layers install themselves into the model at start-up from one file each; these
# symbols, named as undefined at link time, make the linker take those files from the archives.
set(ORLA_STARTUP_formula orla_formula_startup)
set(ORLA_STARTUP_io orla_io_startup)
set(ORLA_STARTUP_formats orla_formats_startup)

# The layer libraries orla_<layer><suffix> and NAME, an interface target bundling all of them
# (the name tests, tools and fuzzing link).
function(orla_core_library name)
  cmake_parse_arguments(L "" "SUFFIX" "" ${ARGN})
  set(below)
  foreach(layer ${ORLA_LAYERS})
    set(lib orla_${layer}${L_SUFFIX})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${ORLA_ROOT}/src/${layer}/*.cpp")
    add_library(${lib} STATIC ${files})
    target_include_directories(${lib} PUBLIC $<BUILD_INTERFACE:${ORLA_BUILD_INCLUDE}>)
    target_link_libraries(${lib} PUBLIC ${below} ${ORLA_PACKAGES_${layer}})
    if(ORLA_STARTUP_${layer})
      target_link_options(${lib} INTERFACE "LINKER:-u,${ORLA_STARTUP_${layer}}")
    endif()
    set(below ${lib})
  endforeach()
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${below})
endfunction()
