# Where the person is, with the real program and a real recording, on the
# sign-in tests' stand-in (signin.cmake). Included after signin.cmake.
if(NOT TARGET shelf-mates-gateway)
  return()
endif()

add_e2e_tests(NAME_FROM "^test_([a-z_]+)\\.([A-Za-z]+)\\.test_" NAME_TO "e2e_\\1_"
              TIMEOUT 180 STANDIN CASES
  test_held_in_a_call.HeldInACallTest.test_a_pop_up_due_during_a_recording_comes_as_the_catch_up_after_it
)
