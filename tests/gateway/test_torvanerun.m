% TorvaneRun in a real Octave: a loop over three settings files whose second is broken runs each
% file with a tool of its own (0, -1, 0, each file's own results, the result files returned),
% from another folder than the settings files'; the tool that Pelmix keeps is left alone; bad
% arguments are Octave errors and the session goes on; the help text gives the statuses. A trial
% whose time range ends beyond its motion returns its warning lines, and run strictly fails at the
% first of them, leaving the results of the earlier run byte for byte. Paths come from the
% environment (see CMakeLists).
1;
function write_trial(folder, name, tag, model)
  setup = fileread(fullfile(folder, "planar_leg_setup.xml"));
  setup = strrep(setup, "<output_gen_force_file> planar_leg <", ["<output_gen_force_file> " tag " <"]);
  setup = strrep(setup, "<AnalyzeToolQar name=\"planar_leg\">", ["<AnalyzeToolQar name=\"" tag "\">"]);
  setup = strrep(setup, "planar_leg.osim", model);
  fid = fopen(fullfile(folder, name), "w");
  fputs(fid, setup);
  fclose(fid);
end

addpath(getenv("PELMIX_DIR"));
addpath(fileparts(mfilename("fullpath")));   % the shared helpers
usage = "TorvaneRun takes a settings file name and, optionally, a debug level and 'strict': TorvaneRun(settingsFile, debugLevel, 'strict').";
expect_mex_error("TorvaneRun", usage);
expect_mex_error("TorvaneRun", usage, "a.xml", 1, "strict", 2);
not_strict = "Input #3 must be 'strict' (a run that fails at its first warning).";
expect_mex_error("TorvaneRun", not_strict, "a.xml", 1, 2);
expect_mex_error("TorvaneRun", not_strict, "a.xml", 1, "Strict");
expect_mex_error("TorvaneRun", "Input #1 must be a string.", 1);
expect_mex_error("TorvaneRun", "Input #1 must be a string.", {"a.xml"});
expect_mex_error("TorvaneRun", "Input #2 must be a real number (the debug level).", "a.xml", "one");
% Two names as the rows of a character matrix are not one name read column by column.
expect_mex_error("TorvaneRun", ["Input #1 must be one settings file name, a character row; for several settings ", ...
                                "files, make one call per file."], ["a.xml"; "b.xml"], 0);
expect_mex_error("TorvaneRun", "Input #2, the debug level, must be a finite number within the range of an int.", "a.xml", Inf);
expect_mex_error("TorvaneRun", "Input #2, the debug level, must be a finite number within the range of an int.", "a.xml", NaN);
expect_mex_error("TorvaneRun", "Input #2, the debug level, must be a finite number within the range of an int.", "a.xml", 1e308);
try
  [a, b, c, d] = TorvaneRun("a.xml");
  error("four outputs must be refused");
catch err
  if isempty(strfind(err.message, "at most three outputs"))
    error("unexpected error for four outputs: %s", err.message);
  end
end
help_text = get_help_text("TorvaneRun");
if isempty(strfind(help_text, "[status, warnings, files] = TorvaneRun(...)")) || isempty(strfind(help_text, "status is 0 when")) ...
   || isempty(strfind(help_text, "TorvaneRun(settingsFile, debugLevel, 'strict')"))
  error("help TorvaneRun does not show the call and its statuses:\n%s", help_text);
end

work = tempname();
mkdir(work);
cleanup = onCleanup(@() remove_folder(work));
trials = fullfile(work, "trials");
mkdir(trials);
example = getenv("EXAMPLE_DIR");
for name = {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"}
  copyfile(fullfile(example, name{1}), trials);
end
write_trial(trials, "trial01.xml", "t1", "planar_leg.osim");
write_trial(trials, "trial02.xml", "t2", "no_such_model.osim");
write_trial(trials, "trial03.xml", "t3", "planar_leg.osim");

start = pwd();
% Pelmix keeps the tool of its first file (it reads the motion where Octave stands); TorvaneRun's
% runs do not change what it runs.
cd(trials);
if Pelmix("trial01.xml", 0) != 0
  error("Pelmix must run the first trial");
end
cd(work);   % not the settings files' folder
status = zeros(1, 3);
written = cell(1, 3);
for k = 1:3
  [status(k), warned, written{k}] = TorvaneRun(fullfile("trials", sprintf("trial%02d.xml", k)), 0);
  if !iscell(warned) || !isempty(warned)
    error("trial %d warns of nothing, but returned %s", k, disp(warned));
  end
end
% A level of an integer class is a level as a double is.
if TorvaneRun(fullfile("trials", "trial01.xml"), int8(0)) != 0
  error("TorvaneRun must run at the debug level int8(0)");
end
cd(trials);
kept = Pelmix("trial01.xml", int8(0));
cd(start);
if !isequal(status, [0, -1, 0])
  error("the loop must give 0, -1, 0, got %s", mat2str(status));
end
if kept != 0
  error("TorvaneRun must leave Pelmix's kept tool alone, got %d", kept);
end
for k = [1, 3]
  tag = sprintf("t%d", k);
  expected = fullfile(trials, "Results", ["InverseDynamics_" tag ".sto"]);
  if !exist(expected, "file") || !any(strcmp(written{k}, expected))
    error("trial %d must write and return %s; returned %s", k, expected, strjoin(written{k}, ", "));
  end
end
if !isempty(written{2}) || exist(fullfile(trials, "Results", "InverseDynamics_t2.sto"), "file")
  error("the broken trial must write nothing");
end
[labels, t1] = readTorvaneTable(fullfile(trials, "Results", "InverseDynamics_t1.sto"));
[labels, t3] = readTorvaneTable(fullfile(trials, "Results", "InverseDynamics_t3.sto"));
if !isequal(t1, t3)
  error("the same settings under two tags must give the same moments");
end

% The planar leg's motion ends at 2.5 s: a final time of 2.9 s warns, and the rows beyond come from
% the filter's padding.
setup = fileread(fullfile(trials, "trial01.xml"));
fid = fopen(fullfile(trials, "late.xml"), "w");
fputs(fid, strrep(strrep(setup, "<final_time> 2.2 </final_time>", "<final_time> 2.9 </final_time>"), ...
                  "<output_gen_force_file> t1 <", "<output_gen_force_file> late <"));
fclose(fid);
[s, warned, files] = TorvaneRun(fullfile(trials, "late.xml"), 0);
late = fullfile(trials, "Results", "InverseDynamics_late.sto");
if s != 0 || !iscell(warned) || isempty(warned) || !all(strncmp(warned, "WARNING: ", 9)) ...
   || !any(cellfun(@(w) !isempty(strfind(w, "final_time")), warned)) || !any(strcmp(files, late))
  error("a run beyond its motion must finish with its warning lines, got status %d and %s", s, strjoin(warned, " | "));
end
before = fileread(late);
[s, strict_warned, files] = TorvaneRun(fullfile(trials, "late.xml"), 0, "strict");
if s != -1 || !isequal(strict_warned, warned(1)) || !isempty(files)
  error("a strict run must fail at its first warning and return it, got status %d and %s", s, strjoin(strict_warned, " | "));
end
if !strcmp(fileread(late), before)
  error("a strict run that warned must leave the earlier results byte for byte");
end
if TorvaneRun(fullfile(trials, "trial01.xml"), 0, "strict") != 0
  error("a strict run without warnings must finish");
end
printf("TorvaneRun: all checks passed\n");
