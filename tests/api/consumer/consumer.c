/* Links against the installed library and makes one rejected call. */
#include <lesion_contour.h>
#include <stdio.h>

int main(void) {
    ContourPoint out[1];
    RoiRect roi = {0, 0, 1, 1};
    return ContourDetectKRV(NULL, 1, 1, 1, &roi, out) == 0 ? 0 : 1;
}
