function remove_folder(folder)
  % REMOVE_FOLDER  Removes a scratch folder with everything in it, without asking.
  confirm_recursive_rmdir(false);
  rmdir(folder, "s");
end
