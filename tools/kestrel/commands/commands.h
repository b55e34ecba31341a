// The host program's commands: each has its options, made of named groups,
// and a run function that returns the exit status (output/output.h and
// kestrel(1) have the table).
#pragma once

#include "commands/args.h"

namespace host {

option_group list_options();
option_group info_options();
option_group scan_options();
option_group grade_options();
option_group calibrate_options();
option_group interpret_options();
option_group demo_options();
option_group history_command_options();

int run_list(const parsed_args &args);
int run_info(const parsed_args &args);
int run_scan(const parsed_args &args);
int run_grade(const parsed_args &args);
int run_calibrate(const parsed_args &args);
int run_interpret(const parsed_args &args);
int run_demo(const parsed_args &args);
int run_history(const parsed_args &args);

} // namespace host
