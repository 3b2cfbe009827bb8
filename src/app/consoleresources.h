#pragma once

// The resources are compiled into the static core library; a static library's
// resource initialiser is only linked in when something calls it, so the
// program and every test call this once before touching ":/res/...".
void initConsoleResources();
