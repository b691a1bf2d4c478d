// P/Invoke declaration of lesion_contour for .NET hosts.
using System.Runtime.InteropServices;

namespace LesionContour
{
    // The rectangle around the lesion: first column, first row, columns, rows.
    [StructLayout(LayoutKind.Sequential)]
    public struct RoiRect
    {
        public int X;
        public int Y;
        public int Width;
        public int Height;
    }

    // One outline point in image coordinates: column, row.
    [StructLayout(LayoutKind.Sequential)]
    public struct ContourPoint
    {
        public int X;
        public int Y;
    }

    public static class Native
    {
        // pixels: height rows of width * channels bytes, no padding; channels
        // 1 (grey), 3 (BGR) or 4 (BGRA). contour: room for at least
        // roi.Width * roi.Height points. Returns the number of points written,
        // 0 when the call was rejected or failed (nothing written then).
        // x64 has one calling convention; Cdecl states it for 32-bit hosts.
        [DllImport("lesion_contour", EntryPoint = "ContourDetectKRV",
                   CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int ContourDetectKRV(byte[] pixels, int channels, int width, int height,
                                                  ref RoiRect roi, [Out] ContourPoint[] contour);
    }
}
