/*
 * Checks the message boxes from both sides: what the user interface was asked to show and what
 * reached the run log. The fixture feeds scripted answers and records the boxes as a transcript,
 * which is compared whole, so the order, style, caption and answer of the boxes all count. The log
 * is opened before the first box and read after it is closed. A second test repeats the error box
 * with Japanese texts in code page 932.
 */
#include "message_box.h"

#include "run_log.h"
#include "rvputil_fixture.h"
#include "scoped_environment.h"

namespace rvputil {
namespace {

using testing::RvputilTest;
using winenv::testing::read_host_file;

TEST_F(RvputilTest, BoxesAreAnsweredByTheScriptAndOnlyErrorsAreLogged) {
  // Must come before the boxes, since log_text drops its text while no log is open.
  ASSERT_TRUE(open_run_log(machine.win("RVPUTILDLL.LOG")));
  // Two answers for six boxes: the first question takes "yes" and the error box "ok". The other
  // four run without an answer, which the transcript marks "(no answer given)".
  set_actions("answer yes\nanswer ok\n");
  EXPECT_EQ(question_box(winenv::no_window, text_confirm_uninstall, text_confirmation,
                         winenv::mb_yesno | winenv::mb_iconquestion),
            winenv::id_yes);
  EXPECT_EQ(error_box(winenv::no_window, text_reboot_needed, text_completed, winenv::mb_ok), winenv::id_ok);
  // The two arguments fill the table text in order, giving "(Productid)C:\p\UNPATCH.INI is not
  // valid."
  show_error(text_not_valid, "Productid", "C:\\p\\UNPATCH.INI");
  EXPECT_EQ(question_box(winenv::no_window, text_version_uninstalled, text_completed, winenv::mb_ok, "0101"),
            winenv::id_ok);
  EXPECT_EQ(literal_box(winenv::no_window, "Server still running", text_error, winenv::mb_iconerror), winenv::id_ok);
  // An unanswered yes/no box returns no, while the unanswered ok boxes above return ok.
  EXPECT_EQ(question_box(winenv::no_window, text_confirm_delete, text_confirmation, winenv::mb_yesno), winenv::id_no);
  EXPECT_EQ(
      transcript(),
      "message \"Confirmation\" question yes/no \"Are you sure that you want to uninstall the selected version?\"\n"
      "  -> yes\n"
      "message \"Completed\" ok \"Uninstalled successfully.\\r\\nNow you need to reboot system.\"\n"
      "  -> ok\n"
      "message \"Error\" error ok \"(Productid)C:\\\\p\\\\UNPATCH.INI is not valid.\"\n"
      "  -> ok (no answer given)\n"
      "message \"Completed\" ok \"The version 0101 was uninstalled.\"\n"
      "  -> ok (no answer given)\n"
      "message \"Error\" error ok \"Server still running\"\n"
      "  -> ok (no answer given)\n"
      "message \"Confirmation\" yes/no \"Are you sure that you want to delete the Backup?\"\n"
      "  -> no (no answer given)\n");
  // Writes the end banner, which the expected log text below runs into; this shows that nothing
  // was logged after the second error.
  close_run_log();
  const std::string log = read_host_file(machine.host("RVPUTILDLL.LOG"));
  // Between the banners: the two error boxes, nothing of the others.
  EXPECT_NE(log.find(std::string(74, '*') +
                     "\r\n"
                     "Uninstalled successfully.\r\nNow you need to reboot system.\r\n"
                     "(Productid)C:\\p\\UNPATCH.INI is not valid.\r\n"
                     "\r\n" +
                     std::string(74, '*') + "\r\nRVPUTIL.EXE End"),
            std::string::npos)
      << log;
}

// The locale selects the Japanese texts and WINENV_CODEPAGE their bytes. Caption and message must
// both arrive in that code page, with the path argument unchanged.
TEST_F(RvputilTest, JapaneseBoxesInCodePage932) {
  winenv::testing::ScopedEnvironment env;
  env.set("LC_ALL", "ja_JP.SJIS");
  env.set("WINENV_CODEPAGE", "932");
  show_error(text_not_found, "C:\\p\\UNPATCH.INI");
  // "エラー" and "が見つかりません。" in Shift_JIS.
  EXPECT_EQ(transcript(),
            "message \"\x83G\x83\x89\x81[\" error ok \"C:\\\\p\\\\UNPATCH.INI \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82"
            "\xE8\x82\xDC\x82\xB9\x82\xF1\x81\x42\"\n  -> ok (no answer given)\n");
}

}  // namespace
}  // namespace rvputil
