#pragma once
// The export of a model into a .vxa package, or live to the renderer split into parts: the staged
// run with its progress, and the entry forms of the Ruby methods.
//
// One export runs at a time in the process: the run's values (the export scope, the saved
// selection and active path) are process-wide. An export asked for while one runs returns false
// at once, with the log line "Export already running".
#include "exchange/ExportProgress.h"
#include "exchange/ExportSettings.h"
#include "export/ExportContext.h"
#include "platform/sketchup/SUApi.h"

#include <cstdint>
#include <filesystem>
#include <string>

// Times one stage: Stop logs "<name>: Cost time : <seconds by %f> s." through LogConverter once;
// a timer dropped unstopped (an exception) logs nothing.
class StageTimer {
public:
    explicit StageTimer(std::string name);
    void Stop();

private:
    std::string m_name;
    int64_t m_start;
    bool m_stopped = false;
};

// Runs the export of `model` on the calling thread (see the class comment for a second export).
// `from_file`: the model was read from a file, so nothing of Ruby is touched (no selection, active
// path or thumbnail). A part strategy outside 0-2 gives false and a log line before any stage.
// The package form is true when the archive was written and held some part's content; the live
// form is true. progress.result() tells the end: "true", "false" or "error: " + the text of the
// exception that ended the run, after the user's active path, selection and the export scope have
// been put back; the exception then passes on, leaving the staging folder and the progress fields.
bool ExportModel(SharedExportProgress& progress, SuCacheSettings settings, SUModelRef model, bool from_file);

// ExportModel of the model file at the UTF-8 path (from file); false when it cannot be opened.
bool ExportModelFile(SharedExportProgress& progress, const std::string& model_path,
                     const SuCacheSettings& settings);

// The packaging step: the thumbnail (unless from a file or switched off), then with strategy 1 or
// 2 every part's package folder and "groupinfo.json" (CR LF line ends), with strategy 0 the first
// part's package in the folder itself; then the archive at settings.out_file_path. False when the
// archive fails or no part's content was saved (each part without content logs a line).
bool ScenesToPackage(const ExportContext& context, bool from_file, const std::filesystem::path& vxa_folder,
                     const SuCacheSettings& settings, SharedExportProgress& progress);

// export_vxa(settings): the active model becomes CurrentModel and is exported on this thread.
bool ExportActiveModel(SharedExportProgress& progress, const SuCacheSettings& settings);

// async_export_vxa(settings): the active model becomes CurrentModel and is exported on a thread of
// its own, whose future replaces progress.task. True once started; false while an export runs.
bool StartActiveModelExport(SharedExportProgress& progress, const SuCacheSettings& settings);

// Whether an export runs now.
bool IsExportRunning();
