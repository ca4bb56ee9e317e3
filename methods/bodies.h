#pragma once
// The method bodies, one function each, in the order of the method table.
namespace dd::methods {

class Body;

void LoopTest(Body& b);
void DacTrim(Body& b);
void LeaveFixedCurrentMode(Body& b);
void ReturnToNormal(Body& b);
void WarningMessage(Body& b);
void SetLocalCode(Body& b);
void UnlockPreventReset(Body& b);
void UnlockPreventTot(Body& b);
void SetOption(Body& b);  // every set_option_ method that computes its flag, by the method's name
void SetOptionErrCommon(Body& b);
void SetOptionErrParameter(Body& b);
void SetOptionErrTotalizer(Body& b);
void ResetOptionErr(Body& b);
void ResetConfigurationChangedFlag(Body& b);
void HeaderStatusUpdate(Body& b);

}  // namespace dd::methods
