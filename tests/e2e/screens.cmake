# The screens after a real sign-in through the gate, on the sign-in tests'
# stand-in (signin.cmake). Included from CMakeLists.txt after signin.cmake.
if(NOT TARGET shelf-mates-gateway)
  return()
endif()

add_e2e_tests(NAME_FROM "^test_([a-z_]+)\\.([A-Za-z]+)\\.test_" NAME_TO "e2e_\\1_\\2_"
              TIMEOUT 180 STANDIN CASES
  test_screens.ScreensTest.test_first_sign_in_opens_the_tour_and_its_step_3_works_the_settings
  test_screens.ScreensTest.test_a_shelf_try_shows_a_preview_that_done_closes
  test_screens.ScreensTest.test_specs_counts_down_from_20_seconds_and_waits_for_done
  test_screens.ScreensTest.test_a_saved_memo_is_listed_as_plain_text
  test_screens.ScreensTest.test_the_escape_key_snoozes_the_pop_up
  test_looks.LightLooks.test_every_screen
  test_looks.DarkLooks.test_every_screen
  test_looks.ReducedMotion.test_nothing_inside_the_drawings_moves
  test_contrast.LightContrast.test_every_text_and_control_on_every_screen
  test_contrast.DarkContrast.test_every_text_and_control_on_every_screen
  test_layout.LightLayout.test_every_screen_at_every_width
  test_layout.DarkLayout.test_every_screen_at_every_width
  test_layout.GermanLayout.test_every_screen_at_every_width
  test_layout.FrenchLayout.test_every_screen_at_every_width
  test_layout.SpanishLayout.test_every_screen_at_every_width
  test_layout.BrazilianPortugueseLayout.test_every_screen_at_every_width
  test_first_hour.FirstHourTest.test_a_first_hour
  test_screen_reader.ScreenReaderTest.test_every_screen_names_its_controls_and_a_pop_up_is_announced_once
  test_release.ReleaseTest.test_the_page_comes_back_as_it_was_on_show_and_for_a_pop_up
  test_tray_host.TrayHostTest.test_signed_in_the_icon_joins_the_panel_and_opens_its_menu_without_a_critical
  test_tray_item.TrayItemTest.test_the_item_carries_the_app_id_and_its_status_in_words
)
