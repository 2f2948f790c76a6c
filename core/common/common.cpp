// The shared code of both programs lives in this folder.
