#pragma once

#include "session.h"

namespace pennovar {

// The "Analyse  File" button's mouse-up: the whole analysis run.
void Button7MouseUp(Session& session);

// The scan and every step after it.
void AnalyseFile(Session& session);
// The scan that AnalyseFile starts with: reads to each F0 and measures the
// exclusive it starts, by turns with MeasureCount1 and MeasureCount2, to the
// end of the file.
void ScanExclusives(Session& session);
// Measures one exclusive; called right after the scan has read its F0.
// The two names differ only in their running size, the label of their line
// and which way they turn CountToggle.
void MeasureCount1(Session& session);
void MeasureCount2(Session& session);

void WriteSummary(Session& session);
void ReportModelId(Session& session);
void ReadStoredCheckSum(Session& session);
void MeasureBiggest(Session& session);
void ComputeCheckSum(Session& session);
void CheckSumVerdict(Session& session);

} // namespace pennovar
