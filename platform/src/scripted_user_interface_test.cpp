/*
 * Runs one small picker dialog through ScriptedUserInterface and compares what it writes with the
 * expected transcript. run_picker holds the dialog's event handler and knows only the
 * UserInterface interface, while drive feeds it a string of actions and collects the transcript in
 * memory. One test builds the interface from environment variables and files instead, and the last
 * one leaves the interface out and checks which language and code page pick_dialog gives.
 */
#include "winenv/scripted_user_interface.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "../testing/scoped_environment.h"
#include "../testing/temp_machine.h"

namespace winenv {
namespace {

using testing::read_host_file;
using testing::ScopedEnvironment;
using testing::TempMachine;
using testing::write_host_file;

// The expected transcripts spell out this number, caption and control order, so a change here must
// be made there too. The label's id of -1 is printed as "-", and id_ok and id_cancel are printed
// as 1 and 2.
const dialog_template picker{7,
                             "Pick",
                             100,
                             80,
                             {
                                 {-1, control_kind::label, "Choose:", 5, 5, 40, 8},
                                 {10, control_kind::radio_button, "&One", 5, 15, 40, 8},
                                 {11, control_kind::radio_button, "&Two", 5, 25, 40, 8},
                                 {12, control_kind::list_box, "", 50, 15, 40, 40},
                                 {id_ok, control_kind::push_button, "OK", 5, 60, 30, 12},
                                 {id_cancel, control_kind::push_button, "Cancel", 40, 60, 30, 12},
                             }};

// A dialog whose OK asks before it ends and reports what was chosen.
int run_picker(UserInterface& ui, std::string& chosen) {
  // The dialog's result is the value the handler passes to end_dialog, which is how the tests tell
  // OK from Cancel.
  return ui.run_dialog(picker, no_window, [&](window_handle dialog, const dialog_event& event) {
    if (event.kind == dialog_event::init) {
      ui.set_checked(dialog, 10, true);
      ui.add_row(dialog, 12, {"alpha"});
      // The tab must come out as \t in the transcript, which keeps one row on one line.
      ui.add_row(dialog, 12, {"beta\tB"});
    } else if (event.kind == dialog_event::command && event.control == id_ok) {
      // Returning without end_dialog keeps the dialog open, so after a "no" the next action goes
      // to the same dialog.
      if (ui.message_box(dialog, "Sure?\r\nReally", "Confirm", mb_yesno | mb_iconquestion) != id_yes) return;
      const auto rows = ui.selected_rows(dialog, 12);
      // Rows count from zero: option two with the second row gives "two:1", and option one with no
      // row gives "one:-".
      chosen = (ui.checked(dialog, 11) ? "two:" : "one:") + (rows.empty() ? std::string("-") : std::to_string(rows[0]));
      ui.message_box(dialog, chosen, "Done", mb_ok);
      ui.end_dialog(dialog, id_ok);
    } else if (event.kind == dialog_event::command && event.control == id_cancel) {
      ui.end_dialog(dialog, id_cancel);
    } else if (event.kind == dialog_event::selection_changed) {
      // The transcript expected after "select 12 1" has no line for this call, so setting text
      // through -1 must leave no trace.
      ui.set_text(dialog, -1, "ignored: no such control");
    }
  });
}

std::string drive(const std::string& actions, int& result, std::string& chosen) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&data, &size);
  {
    // The inner scope destroys the interface before the stream it writes to is closed.
    ScriptedUserInterface ui(actions, out);
    result = run_picker(ui, chosen);
  }
  // open_memstream promises a current buffer and size only after a flush or close, so the close
  // must come before the copy. The buffer is then the caller's to free.
  std::fclose(out);
  std::string transcript(data, size);
  std::free(data);
  return transcript;
}

TEST(ScriptedUserInterfaceTest, ActionsDriveTheDialogAndEverythingShownIsTranscribed) {
  int result = 0;
  std::string chosen;
  // The script also covers a comment line, a CRLF ending and leading blanks. The first OK is
  // answered "no", so the dialog stays open; the unknown control and the unknown verb are reported
  // and skipped; the second OK is answered "yes".
  const std::string transcript = drive(
      "# pick the second entry with option two\n"
      "select 12 1\r\n"
      "  choose 11\n"
      "click 1\n"
      "answer no\n"
      "click 99\n"
      "jump 1\n"
      "click 1\n"
      "answer yes\n",
      result, chosen);
  EXPECT_EQ(result, id_ok);
  EXPECT_EQ(chosen, "two:1");
  // Choosing 11 prints two lines because button 10 loses its mark as well. The "Done" box finds no
  // answer left in the script and takes ok.
  EXPECT_EQ(transcript,
            "dialog 7 \"Pick\"\n"
            "  - label \"Choose:\"\n"
            "  10 radio [x] \"&One\"\n"
            "  11 radio [ ] \"&Two\"\n"
            "  12 list\n"
            "    - \"alpha\"\n"
            "    - \"beta\\tB\"\n"
            "  1 button \"OK\"\n"
            "  2 button \"Cancel\"\n"
            "> select 12 1\n"
            "> choose 11\n"
            "  7: 10 radio [ ] \"&One\"\n"
            "  7: 11 radio [x] \"&Two\"\n"
            "> click 1\n"
            "message \"Confirm\" question yes/no \"Sure?\\r\\nReally\"\n"
            "  -> no\n"
            "! dialog 7 shows no control 99: \"click 99\"\n"
            "! not an action for dialog 7: \"jump 1\"\n"
            "> click 1\n"
            "message \"Confirm\" question yes/no \"Sure?\\r\\nReally\"\n"
            "  -> yes\n"
            "message \"Done\" ok \"two:1\"\n"
            "  -> ok (no answer given)\n"
            "end 7 1\n");
}

TEST(ScriptedUserInterfaceTest, UnansweredQuestionsSayNoAndARunOutOfActionsCancels) {
  int result = 0;
  std::string chosen;
  // "answer ok" does not fit a yes/no question, so the box falls back to "no" and leaves the line
  // in the script. The dialog then rejects it as an action, and the empty script cancels with 2.
  const std::string transcript = drive("click 1\nanswer ok\n", result, chosen);
  EXPECT_EQ(result, id_cancel);
  EXPECT_EQ(chosen, "");
  EXPECT_NE(transcript.find("message \"Confirm\" question yes/no \"Sure?\\r\\nReally\"\n  -> no (no answer given)\n"
                            "! not an action for dialog 7: \"answer ok\"\n(no more actions: cancel)\nend 7 2\n"),
            std::string::npos)
      << transcript;
}

TEST(ScriptedUserInterfaceTest, TheEnvironmentNamesTheActionFileAndTheTranscript) {
  TempMachine machine;
  write_host_file(machine.host("actions.txt"), "choose 10\nclick 1\nanswer yes\n");
  ScopedEnvironment env;
  env.set("WINENV_UI_SCRIPT", machine.host("actions.txt"));
  env.set("WINENV_UI_TRANSCRIPT", machine.host("shown.txt"));
  std::string chosen;
  {
    // The interface must be gone before the transcript file is read below.
    const auto ui = ScriptedUserInterface::from_environment();
    EXPECT_EQ(run_picker(*ui, chosen), id_ok);
  }
  EXPECT_EQ(chosen, "one:-");
  EXPECT_NE(read_host_file(machine.host("shown.txt")).find("message \"Done\" ok \"one:-\"\n"), std::string::npos);

  // The transcript variable still names the same file. The message is expected at its very start,
  // so the second interface must replace the first one's text.
  env.set("WINENV_UI_SCRIPT", machine.host("missing.txt"));
  { ScriptedUserInterface::from_environment()->message_box(no_window, "x", "y", mb_ok); }
  // The 33 characters end two into the path, since the rest of it varies with the temporary
  // machine.
  EXPECT_EQ(read_host_file(machine.host("shown.txt")).substr(0, 33), "! cannot read the action file \"/t");
}

TEST(ScriptedUserInterfaceTest, TheDialogOfTheLanguageComesInTheActiveCodePage) {
  dialog_template english = picker;
  dialog_template japanese = picker;
  japanese.caption = "確認";
  japanese.controls[0].text = "選択:";
  const dialog_resource resource{&english, &japanese};
  ScopedEnvironment env;
  env.set("LC_ALL", "ja_JP.UTF-8");
  env.set("WINENV_CODEPAGE", std::nullopt);
  // The addresses are compared: without a code page setting the template itself is returned, not a
  // copy.
  EXPECT_EQ(&pick_dialog(resource), &japanese);
  env.set("WINENV_CODEPAGE", "932");
  const dialog_template& converted = pick_dialog(resource);
  EXPECT_EQ(converted.caption, "\x8a\x6d\x94\x46");
  EXPECT_EQ(converted.controls[0].text, "\x91\x49\x91\xf0:");
  EXPECT_EQ(converted.controls[1].text, "&One");
  // Asking again under the same settings must give the same object, so a converted template is
  // kept rather than built for each call.
  EXPECT_EQ(&pick_dialog(resource), &converted);
  // The code page is still 932 here; only the language changes, and that brings back the English
  // dialog.
  env.set("LC_ALL", "C");
  EXPECT_EQ(pick_dialog(resource).caption, "Pick");
}

}  // namespace
}  // namespace winenv
