# cmake --install into a temporary prefix: the installed program finds its players in
# <prefix>/lib/vorlo with no data directory next to it.
add_test(NAME cli_install_prefix
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(cli_install_prefix PROPERTIES TIMEOUT 120)
