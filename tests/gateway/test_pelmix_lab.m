% Pelmix on a lab's inverse dynamics settings file, in an Octave of its own (the first settings
% file a session runs is the one its tool is built from): the planar walking pipeline, copied as
% its lab laid it out, run from another folder, against its reference result, with the loads of
% every joint asked for. Paths come from the environment (see CMakeLists).
1;
addpath(getenv("PELMIX_DIR"));
addpath(fileparts(mfilename("fullpath")));   % the shared helpers
data = getenv("TORVANE_DATA");
work = tempname();
mkdir(work);
cleanup = onCleanup(@() remove_folder(work));
lab = fullfile(work, "lab");
copyfile(fullfile(data, "v4", "pipeline-gait10dof18musc"), lab);
system(["chmod -R u+w '" lab "'"]);
confirm_recursive_rmdir(false);
rmdir(fullfile(lab, "ID", "Results"), "s");
settings = fullfile(lab, "ID", "walk_Setup_ID.xml");
text = strrep(fileread(settings), "<joints_to_report_body_forces />", ...
              "<joints_to_report_body_forces>All</joints_to_report_body_forces>");
fid = fopen(settings, "w");
fputs(fid, text);
fclose(fid);

start = pwd();
cd(work);   % not the settings file's folder: its relative names are taken from there all the same
status = Pelmix(fullfile("lab", "ID", "walk_Setup_ID.xml"), 0);
cd(start);
if status != 0
  error("the lab's settings file must run with status 0, got %d", status);
end
[labels, moments] = readTorvaneTable(fullfile(lab, "ID", "Results", "subject01_walk_ID.sto"));
[refLabels, reference] = readTorvaneTable(fullfile(data, "v4", "pipeline-gait10dof18musc", "ID", "Results", ...
                                                   "subject01_walk_ID.sto"));
if !isequal(labels, refLabels) || !isequal(size(moments), size(reference)) || !isequal(moments(:, 1), reference(:, 1))
  error("the moments must have the reference's labels and times");
end
worst = max(max(abs(moments(:, 2:end) - reference(:, 2:end)) ./ max(abs(reference(:, 2:end)))));
if worst > 1e-5
  error("the moments differ from the reference by %g of a column's peak", worst);
end
[loadLabels, loads] = readTorvaneTable(fullfile(lab, "ID", "Results", "subject01_walk_ID_joint_loads.sto"));
if numel(loadLabels) != 1 + 12 * 6 || !isequal(loads(:, 1), moments(:, 1))
  error("the joint loads must have six columns per joint of the model at the moments' times");
end
hip = moments(:, strcmp(labels, "hip_flexion_r_moment"));
if max(abs(loads(:, strcmp(loadLabels, "hip_r_on_femur_r_in_ground_mz")) - hip)) > 1e-6 * max(abs(hip))
  error("about the right hip's pin the joint's moment must be its generalized force");
end
printf("Pelmix: lab settings checks passed\n");
