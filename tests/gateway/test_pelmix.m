% Pelmix in a real Octave: the input checks, a failing run that still ends the call without an
% error, and a run of the embedded example. Paths come from the environment (see CMakeLists).
1;
function expect_error(message, varargin)
  try
    Pelmix(varargin{:});
  catch err
    % Octave puts the function's name in front of a MEX error; MATLAB does not.
    got = regexprep(err.message, "^Pelmix: ", "");
    if !strcmp(got, message)
      error("expected error \"%s\", got \"%s\"", message, err.message);
    end
    return;
  end
  error("expected error \"%s\", got none", message);
end

addpath(getenv("PELMIX_DIR"));
count = "Number of inputs incorrect, should be : fxn(settingsFileString, DebugLevelInt) or fxn(settingsFileString, DebugLevelInt, Q, nRowsQ,ColsQ)";
expect_error(count);
expect_error(count, "setup.xml");
expect_error(count, "setup.xml", 1, 2);
expect_error("Input #1 must be a string.", 1);
expect_error("Input #1 must be a string.", 1, 2, 3);
expect_error("Input #2 must be a real number (the debug level).", "setup.xml", "one");
expect_error("Input #2 must be a real number (the debug level).", "setup.xml", []);
Pelmix("setup.xml", 0, 1, 2, 3);   % accepted, runs nothing

% A run that fails inside the library ends the call without an error.
work = tempname();
mkdir(work);
Pelmix(fullfile(work, "missing.xml"), 0);

% The embedded example, copied into a folder of its own.
example = getenv("EXAMPLE_DIR");
for name = {"planar_leg.osim", "planar_leg_motion.mot", "planar_leg_setup.xml"}
  copyfile(fullfile(example, name{1}), work);
end
start = pwd();
cd(work);   % the example names its files relative to its folder
Pelmix("planar_leg_setup.xml", 0.9);
cd(start);
result = fullfile(work, "Results", "planar_leg_Kinematics_q.sto");
if !exist(result, "file")
  error("the example left no result %s", result);
end
text = fileread(result);
if isempty(strfind(text, "hip_flexion"))
  error("the result %s has no hip_flexion column", result);
end
confirm_recursive_rmdir(false);
rmdir(work, "s");
printf("Pelmix: all checks passed\n");
