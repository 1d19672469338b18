# The longest whole-program tests and about how many seconds each takes (sanitizer build,
# 8 at once on 6 cores). CTest starts the costliest first: on 2 cores a fresh clone has no
# timings of its own, and a long test started last would run on alone at the end.
set(_okl_costs
  sentry_sbx_fans 203
  hub_sbx_udpburst 194
  sentry_sbx_poe 192
  ferry_sbx_restart 195
  hub_sbx_e2e 152
  sentry_sbx_points 151
  hub_sbx_card_swap 148
  hwsrv_sbx_uart_polls 124
  cfgtool_sbx_roundtrip 92
  cfgtool_sbx_load 90
  hwsrv_sbx_uart_faults 83
  ferry_sbx_plan 83
  hub_sbx_srvload 81
  ferry_sbx_one_upload 76
  ferry_sbx_ends 78
  ferry_sbx_system 76
  cfgtool_sbx_edges_c16 71
  bincmd_sbx_noise 71
  hub_sbx_events 68
  hwsrv_sbx_release60 66
  ferry_sbx_images 64
  bincmd_sbx_noise_c16 63
  panel_sbx_c34_pages 63
  ferry_sbx_forced 62
  ferry_sbx_boards 60)
while(_okl_costs)
  list(POP_FRONT _okl_costs _name _seconds)
  set(OKL_TEST_COST_${_name} ${_seconds})
endwhile()
unset(_okl_costs)
