# cmake --install: the libraries, the driver, the CLI, the public header, a CMake package
# (find_package(zephdbf) gives zephdbf::zephdbf) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(ZEPHDBF_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set_target_properties(zephdbf zephrt PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(zephdbf_driver PROPERTIES INSTALL_RPATH "$ORIGIN/..")
if(TARGET zdbf)
  set_target_properties(zdbf PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS zdbf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(TARGETS zephdbf zephrt EXPORT zephdbfTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zephdbf_driver LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zephdbf)
install(FILES ${CMAKE_SOURCE_DIR}/include/zephdbf/zephdbf.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zephdbf)
install(EXPORT zephdbfTargets NAMESPACE zephdbf::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zephdbf)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zephdbfConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zephdbfConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zephdbf)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zephdbfConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zephdbfConfig.cmake ${CMAKE_BINARY_DIR}/zephdbfConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zephdbf)

file(RELATIVE_PATH ZEPHDBF_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
configure_file(${CMAKE_SOURCE_DIR}/cmake/zephdbf.pc.in ${CMAKE_BINARY_DIR}/zephdbf.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zephdbf.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The man page, made from zdbf's own help at build time, and the bash completion.
if(TARGET zdbf)
  find_program(HELP2MAN help2man REQUIRED)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/zdbf.1
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            ${CMAKE_SOURCE_DIR}/cmake/zdbf_man_page.sh $<TARGET_FILE:zdbf> ${CMAKE_BINARY_DIR}/zdbf.1
    DEPENDS zdbf ${CMAKE_SOURCE_DIR}/cmake/zdbf_man_page.sh
    COMMENT "Making the zdbf man page from its help")
  add_custom_target(zdbf_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/zdbf.1)
  install(FILES ${CMAKE_BINARY_DIR}/zdbf.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/cli/zdbf.bash-completion
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zdbf)
endif()
