// The catalogue messages of the batch commands: an 11-character ID, a blank,
// the text with printf placeholders, and the final newline every message is
// written with.
#pragma once

namespace batch::msg {

// conf.cpp passes "path name" and then the property key, so the second placeholder shows which key
// was too long, not the value itself.
inline constexpr const char* too_long = "ZVBT40004-E %s is too long: %s\n";
// Takes the full path, then the reason text. It serves both a file found missing while the files
// are located and one that load_config could not open or whose value it rejected.
inline constexpr const char* setting_files_not_found =
    "ZVBT40007-E The system setting files %s were not found. There is a possibility that the files are not "
    "installed properly, were removed or have permission problems. Reason = %s\n";
inline constexpr const char* internal_function_error =
    "ZVBT40016-E An error has occurred in the internal function. (%s)(errno = %d)\n";
inline constexpr const char* memory_shortage = "ZVBT40017-E A memory shortage occurred. (%s)(errno = %d)\n";
// Receives the bare file name, such as usrconf.cfg, because it is printed when the directory and
// the name together do not fit the path buffer.
inline constexpr const char* definition_file_inaccessible = "ZVBT40037-E The definition file cannot be accessed: %s\n";
// The default is an int between strings, so the order is kind, default, label, key. With
// "property", 30, "Property key" and "batch.log.lockInterval" the text ends in (Property key =
// batch.log.lockInterval).
inline constexpr const char* invalid_value_default =
    "ZVBT40038-W An invalid value was specified for %s. The default value %d will be used. (%s = %s)\n";
inline constexpr const char* qloglib_not_loaded =
    "ZVBT40043-W The library of QLOGLib2 cannot be loaded. (errno = %d)\n";
// The default comes first and the property name second; directory_name_too_long has them the other
// way round, with the name, the limit and then the default.
inline constexpr const char* invalid_property_default =
    "ZVBT40051-W An invalid value was specified for the property. The default value %s will be used. (property "
    "name = %s)\n";
inline constexpr const char* directory_inaccessible =
    "ZVBT40052-E The directory %s cannot be accessed. Processing will now stop.\n";
// The 180 is part of the text, so a change of max_log_directory in conf.cpp needs one here too;
// directory_name_too_long takes the same limit as an argument.
inline constexpr const char* client_log_directory_too_long =
    "ZVBT40059-W The length of the directory name specified for the ejb.client.log.directory exceeds 180 bytes. "
    "The default value %s will be used.\n";
// Two ints stand between two strings. A call that swaps them makes printf read a number as a
// pointer.
inline constexpr const char* system_call_error =
    "ZVBT40062-E An error has occurred in the system call(name = %s,errno = %d,line = %d,at = %s).\n";
inline constexpr const char* audit_init_failed =
    "ZVBT40066-W An attempt to initialize the audit log has failed. (details = %s)\n";
inline constexpr const char* server_not_found = "ZVBT55010-E Batch server %s was not found.\n";
inline constexpr const char* batch_service_not_running = "ZVBT55012-E The batch service is not running.\n";
inline constexpr const char* server_stopped_abnormally =
    "ZVBT55021-E The batch server stopped abnormally. (server name = %s)\n";
inline constexpr const char* directory_name_too_long =
    "ZVBT55039-W The length of the directory name specified for %s exceeds %d bytes. The default value %s will be "
    "used.\n";
// The path goes last, with "?.log" in place of the numbered ending that the log files carry.
inline constexpr const char* log_init_failed =
    "ZVBT55042-E An attempt to initialize the log has failed. (details = %s, errno = %d, path = %s)\n";
inline constexpr const char* log_output_failed =
    "ZVBT55043-E An attempt to output the log has failed. (details = %s, errno = %d)\n";
inline constexpr const char* server_inaccessible =
    "ZVBT55044-E The server cannot be accessed. (server name = %s, reason = %s, details = %s, errno = %d)\n";

}  // namespace batch::msg

namespace batch::msg {

// Goes to the maintenance log when a log instance cannot be deleted, with a details mark such as
// btbatchlog(276).
inline constexpr const char* qlog_error =
    "ZVBT90012-E An error has occurred in QLOGLib2. (name = %s, details = %s, errno = %d)\n";
inline constexpr const char* audit_output_failed =
    "ZVBT40067-W An attempt to output the audit log has failed. (%s)(details = %s, errno = %d)\n";
inline constexpr const char* audit_memory_shortage =
    "ZVBT40068-W A memory shortage occurred. (details = %s, errno = %d)\n";
inline constexpr const char* audit_library_not_loaded = "ZVBT40069-W The library cannot be loaded. (path = %s)\n";
inline constexpr const char* audit_system_call_error =
    "ZVBT40070-W An error has occurred in the system call. (name = %s, details = %s, errno = %d)\n";

}  // namespace batch::msg

namespace batch::msg {

inline constexpr const char* communication_invalid =
    "ZVBT55036-E The communication data is invalid. (name = %s, details = %s, errno = %d)\n";
inline constexpr const char* protocol_error =
    "ZVBT55037-E A protocol error occurred. (name = %s, details = %s, errno = %d)\n";
inline constexpr const char* server_name_too_long =
    "ZVBT55038-E The server name specified for the command parameter is too long. (maximum length = %d)\n";

}  // namespace batch::msg
