# Sign-in from end to end: the program against a stand-in backend of its
# own, the code read from the stand-in's development outbox. Included from
# CMakeLists.txt.
if(NOT TARGET shelf-mates-gateway)
  return()
endif()

add_test(NAME e2e_signin_standin_start
         COMMAND sh -c "\"$0\" stop --test \"$1\" >/dev/null 2>&1; \"$0\" start --test \"$1\" > \"$1.env\""
                 ${PROJECT_SOURCE_DIR}/backend/standin ${E2E_STANDIN})
set_tests_properties(e2e_signin_standin_start PROPERTIES
  FIXTURES_SETUP e2e_signin_standin
  ENVIRONMENT "SHELF_MATES_GATEWAY=$<TARGET_FILE:shelf-mates-gateway>"
  TIMEOUT 180)
add_test(NAME e2e_signin_standin_stop
         COMMAND ${PROJECT_SOURCE_DIR}/backend/standin stop --test ${E2E_STANDIN})
set_tests_properties(e2e_signin_standin_stop PROPERTIES FIXTURES_CLEANUP e2e_signin_standin)

add_e2e_tests(NAME_FROM "^.*\\.test_" NAME_TO "e2e_signin_" TIMEOUT 180 STANDIN CASES
  test_signin.SignInTest.test_sign_in_change_the_target_see_it_in_the_account_sign_out_and_in_again
  test_signin.SignInTest.test_the_next_user_on_this_machine_sees_nothing_of_the_last
  test_signin.SignInTest.test_a_change_made_on_another_device_shows_when_the_window_comes_back
  test_signin.SignInTest.test_quitting_right_after_a_change_still_saves_it_to_the_account
)
