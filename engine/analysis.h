// SPDX-License-Identifier: MIT
#pragma once

#include "session.h"

namespace pennovar {

// The "Analyse  File" button's mouse-up: the whole analysis run.
void Button7MouseUp(Session& session);

// The scan and every step after it.
void AnalyseFile(Session& session);
// The scan that AnalyseFile starts with: reads to each F0 and measures the
// exclusive it starts, labelled Count 1 and Count 2 by turns, to the end of the
// file. It takes the steps of MeasureCount1 and MeasureCount2 (in
// tests/reference/, a byte at a time) a buffer stretch at a time.
void ScanExclusives(Session& session);

void WriteSummary(Session& session);
void ReportModelId(Session& session);
void ReadStoredCheckSum(Session& session);
void MeasureBiggest(Session& session);
void ComputeCheckSum(Session& session);
void CheckSumVerdict(Session& session);

} // namespace pennovar
