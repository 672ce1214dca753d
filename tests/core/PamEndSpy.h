// Notes the status that each pam_end call of this program passes on to
// libpam (the spy stands between the suite's code and the wrapped libpam).
#pragma once

struct PamEndRecord {
    int calls = 0;
    int lastStatus = -1;
};

PamEndRecord& pamEndRecord();
