// Course records beside a capture segment: each course's records.bin under
// the base save root's "courses" folder, copied into the segment's records
// folder when the segment starts and deleted with the segment.
#pragma once

constexpr long kSorvexRecordsFileMax = 33312;  // bytes of one records.bin
constexpr int kSorvexRecordsFilesMax = 4096;   // course files of one copy

enum SorvexRecordsMode { kRecordsCapture = 0, kRecordsDelete = 1 };

// True on success; every file-system error gives false, nothing is thrown.
bool SorvexCaptureRecords(const char* folder, int mode);
