# The program driven through its test hooks, on the sign-in tests' stand-in
# (signin.cmake). Included from CMakeLists.txt after signin.cmake.
if(NOT TARGET shelf-mates-gateway)
  return()
endif()

add_e2e_tests(NAME_FROM "^test_([a-z_]+)\\.([A-Za-z]+)\\.test_" NAME_TO "e2e_\\1_"
              TIMEOUT 180 STANDIN CASES
  test_pop_up_hook.PopUpHookTest.test_a_second_launch_brings_the_real_pop_up_even_to_a_released_page
  test_openbox_pop_up.OpenboxPopUpTest.test_the_first_pop_up_after_a_release_is_placed_and_leaves_the_window_as_it_was
)

# A short soak: fifty pop-ups and five releases; fails on growth that keeps
# on round after round, or a page that is not released.
add_e2e_tests(NAME_FROM "^test_([a-z_]+)\\.([A-Za-z]+)\\.test_" NAME_TO "e2e_\\1_"
              TIMEOUT 300 STANDIN CASES
  test_soak.SoakTest.test_rounds_of_pop_ups_and_releases_leave_nothing_growing
)
