% Pelmix in a real Octave: the input checks, the help text, the status of failing and good runs,
% the persistent tool run again for a second settings file (run_pelmix.cmake checks the warning
% that prints), and every result table of the embedded example read back with
% readTorvaneTable. Paths come from the environment (see CMakeLists).
1;
addpath(getenv("PELMIX_DIR"));
addpath(fileparts(mfilename("fullpath")));   % the shared helpers
count = "Number of inputs incorrect, should be : fxn(settingsFileString, DebugLevelInt) or fxn(settingsFileString, DebugLevelInt, Q, nRowsQ,ColsQ)";
expect_mex_error("Pelmix", count);
expect_mex_error("Pelmix", count, "setup.xml");
expect_mex_error("Pelmix", count, "setup.xml", 1, 2);
expect_mex_error("Pelmix", "Input #1 must be a string.", 1);
expect_mex_error("Pelmix", "Input #1 must be a string.", 1, 2, 3);
expect_mex_error("Pelmix", "Input #1 must be a string.", {"setup.xml"}, 1);
expect_mex_error("Pelmix", "Input #2 must be a real number (the debug level).", "setup.xml", "one");
expect_mex_error("Pelmix", "Input #2 must be a real number (the debug level).", "setup.xml", []);
for level = {1e308, -1e308, NaN, Inf, 2^31}
  expect_mex_error("Pelmix", "Input #2, the debug level, must be a finite number within the range of an int.", ...
                   "setup.xml", level{1});
end
Pelmix("setup.xml", 0, 1, 2, 3);   % accepted, runs nothing

[help_text, help_format] = get_help_text("Pelmix");
if isempty(strfind(help_text, "status = Pelmix(settingsFile, debugLevel)")) || !strcmp(help_format, "plain text") ...
   || isempty(strfind(help_text, "1  the run finished, but not of the file you named"))
  error("help Pelmix does not show the help text of Pelmix.m:\n%s", help_text);
end
if isempty(strfind(get_help_text("readTorvaneTable"), "[labels, data] = readTorvaneTable(fileName)"))
  error("help readTorvaneTable shows no usage");
end
try
  [a, b] = Pelmix("setup.xml", 0);
  error("two outputs must be refused");
catch err
  if isempty(strfind(err.message, "Pelmix returns one output"))
    error("unexpected error for two outputs: %s", err.message);
  end
end
if Pelmix("setup.xml", 0, 1, 2, 3) != -1
  error("the five-input form runs nothing and must not report success");
end

% A run that fails inside the library ends the call without an error; asked for, the status
% says it failed.
work = tempname();
mkdir(work);
cleanup = onCleanup(@() remove_folder(work));
Pelmix(fullfile(work, "missing.xml"), 0);
status = Pelmix(fullfile(work, "missing.xml"), 0);
if !isequal(status, -1) || !isa(status, "double")
  error("a failed build must give the status -1 as a double, got %s", mat2str(status));
end

% Settings files that once ended Octave itself (an assertion in the XML reader, an exception of
% another type): each is a failed run now, and Octave goes on.
broken = {"<?xml ", "<?xml version=\"1.0\" enc", ["<OpenSimDocument>" char(0) "</OpenSimDocument>"], ...
          "<OpenSimDocument Version=\"abc\"><AnalyzeToolQar/></OpenSimDocument>"};
for k = 1:numel(broken)
  file = fullfile(work, sprintf("broken%d.xml", k));
  fid = fopen(file, "w");
  fwrite(fid, broken{k});
  fclose(fid);
  if Pelmix(file, 0) != -1
    error("the broken settings file %d must give the status -1", k);
  end
end

% The embedded example, copied into a folder of its own, and a second settings file (the same
% settings under another name and tag).
example = getenv("EXAMPLE_DIR");
for name = {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"}
  copyfile(fullfile(example, name{1}), work);
end
second = strrep(fileread(fullfile(work, "planar_leg_setup.xml")), ...
                "<output_gen_force_file> planar_leg <", "<output_gen_force_file> second_trial <");
fid = fopen(fullfile(work, "second_trial.xml"), "w");
fputs(fid, second);
fclose(fid);
start = pwd();
cd(work);   % the example names its files relative to its folder
status = Pelmix("planar_leg_setup.xml", 0.9);
if status != 0
  error("the example must run with status 0, got %d", status);
end

% Every table the example wrote reads back: labels and a matrix of the same shape.
results = dir(fullfile(work, "Results", "*.sto"));
names = sort({results.name});
expected = sort({"InverseDynamics_planar_leg.sto", "Q_planar_leg.sto", "Qp_planar_leg.sto", ...
                 "Qpp_planar_leg.sto", "planar_leg_Kinematics_q.sto", "planar_leg_Kinematics_u.sto", ...
                 "planar_leg_Kinematics_dudt.sto"});
if !isequal(names, expected)
  error("the example wrote %s", strjoin(names, ", "));
end
for k = 1:numel(names)
  file = fullfile(work, "Results", names{k});
  [labels, data, header] = readTorvaneTable(file);
  nrows = str2double(regexp(fileread(file), "nRows=(\\d+)", "tokens", "once"){1});
  if !strcmp(labels{1}, "time") || columns(data) != numel(labels) || rows(data) != nrows || any(!isfinite(data(:)))
    error("%s read as %d labels and a %dx%d matrix (nRows=%d)", names{k}, numel(labels), rows(data), columns(data), nrows);
  end
  if any(diff(data(:, 1)) <= 0)
    error("%s: the times must increase", names{k});
  end
end
[labels, data, header] = readTorvaneTable(fullfile(work, "Results", "InverseDynamics_planar_leg.sto"));
if !isequal(labels, {"time", "hip_flexion_moment", "knee_angle_moment"}) || !islogical(header.inDegrees)
  error("unexpected labels or header of the moments: %s", strjoin(labels, " "));
end
try
  readTorvaneTable("Results/InverseDynamics_no_such_tag.sto");
  error("a missing table must be an error");
catch err
  if isempty(strfind(err.message, "\"Results/InverseDynamics_no_such_tag.sto\": no such file"))
    error("the error about a missing table must name it: %s", err.message);
  end
end
[qlabels, q] = readTorvaneTable(fullfile(work, "Results", "Q_planar_leg.sto"));
[mlabels, motion] = readTorvaneTable(fullfile(work, "planar_leg_motion.mot"));
% The coordinates used, in radians, against the closed form the motion was made from (the 6 Hz
% filter passes its 0.8 Hz motion unchanged but for a small edge effect).
hip = 30 * sin(2 * pi * 0.8 * q(:, 1)) * pi / 180;
if max(abs(q(:, strcmp(qlabels, "hip_flexion")) - hip)) > 1e-3
  error("Q_planar_leg.sto does not hold the motion's hip angle in radians");
end

% A second settings file runs the first tool again: status 1 ("ran, but not the file you named"),
% the first file's results, and the warning (checked by run_pelmix.cmake) instead of a silent
% re-run. The first file, unchanged, gives 0 again.
delete(fullfile(work, "Results", "*.sto"));
status = Pelmix("second_trial.xml", 0);
if status != 1 || !exist(fullfile(work, "Results", "InverseDynamics_planar_leg.sto"), "file") ...
   || exist(fullfile(work, "Results", "InverseDynamics_second_trial.sto"), "file")
  error("the second call must run the tool built from the first file and say so with 1, got %d", status);
end
if Pelmix("planar_leg_setup.xml", 0) != 0
  error("the kept tool's own file must give 0");
end

% The kept tool's run fails after it has moved to the settings file's folder (the tool reads its
% motion where Octave stands, the analysis its kinematics from the settings file's folder, where
% they are gone): -1, no error, and Octave stays where it stood.
elsewhere = fullfile(work, "elsewhere");
mkdir(elsewhere);
copyfile(fullfile(work, "planar_leg_motion.mot"), elsewhere);
delete(fullfile(work, "planar_leg_motion.mot"));
cd(elsewhere);
status = Pelmix(fullfile(work, "planar_leg_setup.xml"), 0);
here = pwd();
cd(start);
if status != -1
  error("a failed run must give -1, got %d", status);
end
if !strcmp(here, elsewhere)
  error("a failed run must leave Octave in %s, not in %s", elsewhere, here);
end
printf("Pelmix: all checks passed\n");
