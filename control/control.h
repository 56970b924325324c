// control/: the entry, the run's plan, the start-up checks, the work folder
// preparation, the copy with administrator rights, the run with its worker
// thread, the progress window's logic, the undo.
//
// The files include one another one way (scripts/check-layers refuses a
// circle), from the bottom up: the copy's command line, the plan, the run's
// record, the log, the outcome; the progress window, the restart, the
// preparation, the start-up checks, the steps runs share; the users' pass,
// the copy, the undo, the update run; the entry on top. The entry reads the
// command line once into the plan (run_plan.h); below it nothing parses the
// command line, and the log decides nothing.
//
// How the control layer reports: a step answers whether the updater goes on,
// as bool (true: go on; StartUp, PrepareWorkFolder, PrepareRun,
// LocateAndIdentify, ResourceToFile: true when written). Whatever ends the run
// has already been shown to the user where it failed. The numbers that leave
// the process are written in one place (run_outcome.h): the descriptor's
// "CurStat" and "ErrorCode", and the entry's return: 0 (scripts read the
// outcome from "SKUpdate.ini"), but for a run with the unattended switch,
// which returns its outcome (exit_codes.h), and the copy with administrator
// rights, which returns its own. Each step that ends the run sets the run's
// outcome where it knows it, and shows or logs why.
#pragma once
