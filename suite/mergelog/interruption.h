// Ctrl+C, a termination request or a closed terminal ends a run as a failed
// one instead of killing it where it stands: the run notices at its next
// block of input or output, and its failure path removes the files it made,
// clears the progress line and reports the failure as for any other.
#pragma once

namespace mergelog {

// From now on the events are caught.
void catch_interruptions();
// True once one came.
bool interrupted();

}  // namespace mergelog
