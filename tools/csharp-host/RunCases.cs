// Runs decoded cases through lesion_contour from C#, the way a .NET host calls
// it, and writes every outline in the form tools/windows/run_cases writes, so
// that the two can be compared line for line.
//
//   mono run_cases_cs.exe CASES OUTLINES
//
// CASES: one case a line, "name channels width height roi_x roi_y roi_w roi_h
// raw_file", raw_file relative to the folder of CASES (written by
// tools/windows/decode_cases). OUTLINES: "name n x,y x,y ..." a case.
using System;
using System.Collections.Generic;
using System.IO;
using System.Text;
using LesionContour;

public static class RunCases
{
    // Records past the room the contract asks for; a call must leave them.
    const int GuardRecords = 64;
    const int GuardValue = -0x5a5a5a5b;

    public static int Main(string[] args)
    {
        if (args.Length != 2)
        {
            Console.Error.WriteLine("usage: run_cases_cs CASES OUTLINES");
            return 2;
        }
        string folder = Path.GetDirectoryName(Path.GetFullPath(args[0]));
        var output = new StringBuilder();
        int cases = 0;
        foreach (string line in File.ReadAllLines(args[0]))
        {
            if (line.Length == 0) continue;
            string[] f = line.Split(' ');
            if (f.Length != 9)
            {
                Console.Error.WriteLine("malformed case line: " + line);
                return 1;
            }
            int channels = int.Parse(f[1]), width = int.Parse(f[2]), height = int.Parse(f[3]);
            var roi = new RoiRect { X = int.Parse(f[4]), Y = int.Parse(f[5]),
                                    Width = int.Parse(f[6]), Height = int.Parse(f[7]) };
            byte[] pixels = File.ReadAllBytes(Path.Combine(folder, f[8]));
            if (pixels.Length != (long)width * height * channels)
            {
                Console.Error.WriteLine(f[0] + ": raw file has " + pixels.Length + " bytes");
                return 1;
            }
            int capacity = roi.Width * roi.Height;
            var contour = new ContourPoint[capacity + GuardRecords];
            for (int i = 0; i < contour.Length; ++i)
                contour[i] = new ContourPoint { X = GuardValue, Y = GuardValue };

            int n = Native.ContourDetectKRV(pixels, channels, width, height, ref roi, contour);

            if (n < 0 || n > capacity)
            {
                Console.Error.WriteLine(f[0] + ": result " + n + " outside 0.." + capacity);
                return 1;
            }
            for (int i = n; i < contour.Length; ++i)
            {
                if (contour[i].X != GuardValue || contour[i].Y != GuardValue)
                {
                    Console.Error.WriteLine(f[0] + ": record " + i + " written beyond the " + n + " returned");
                    return 1;
                }
            }
            output.Append(f[0]).Append(' ').Append(n);
            for (int i = 0; i < n; ++i)
                output.Append(' ').Append(contour[i].X).Append(',').Append(contour[i].Y);
            output.Append('\n');
            ++cases;
        }
        File.WriteAllText(args[1], output.ToString());
        Console.WriteLine("C# host: " + cases + " cases");
        return 0;
    }
}
