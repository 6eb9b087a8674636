# bench/peers.sh keeps working: a 2-second render of one module by vorlo and both peers,
# every render of the full duration (speed is not judged here).
set(VORLO_PEERS_MODULE /usr/share/games/tecnoballz/musics/tecno-winn.mod CACHE FILEPATH
    "Module that the bench/peers.sh check renders")
add_test(NAME bench_peers_script
  COMMAND bash ${CMAKE_SOURCE_DIR}/bench/peers.sh -v $<TARGET_FILE:vorlo> -s 2 -r 1 -c 0
          ${VORLO_PEERS_MODULE})
set_tests_properties(bench_peers_script PROPERTIES LABELS "bench" SKIP_RETURN_CODE 77 TIMEOUT 120
  PASS_REGULAR_EXPRESSION "tecno-winn.mod +[0-9.]+ [0-9]+x +[0-9.]+ [0-9]+x +[0-9.]+ [0-9]+x"
  FAIL_REGULAR_EXPRESSION "fail|short")
