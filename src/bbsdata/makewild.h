// MAKEWILD.DAT: found in the current directory or along the search path; it
// gives the version, the BBS name, the directory of ALLFILES.DAT and the
// highest file area.
#ifndef TWINSCAN_BBSDATA_MAKEWILD_H_
#define TWINSCAN_BBSDATA_MAKEWILD_H_

#include "dos/dos_services.h"
#include "run/run_state.h"

namespace twinscan {

// Sets MakewildVersion, BbsName, AllFilesDir and MaxFileArea, or ends the run
// (FatalError, ReportECode). While open, the file's handle is in DataHandle.
void ReadMakewildSetup(RunState& state, DosServices& dos);

}  // namespace twinscan

#endif  // TWINSCAN_BBSDATA_MAKEWILD_H_
